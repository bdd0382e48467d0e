/*
 * Routes body calls to the Bullet object while the body is registered, and otherwise to stored
 * fields or the transform. State reads, velocity writes and forces go through Body(), which
 * applies pending changes first. Setters for cached settings only store the value and notify the
 * world through MarkChanged, while MovePosition and MoveRotation leave a target in the body's
 * record for a later sync. Becoming active or inactive, and detaching, register and unregister the
 * body.
 */
#include "engine/physics/Rigidbody.h"

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/detail/PhysicsWorldImpl.h"

namespace zb {

namespace {
btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The Bullet body, brought up to date with the fields, or null when the body
// is not simulated.
btRigidBody* Body(const Rigidbody* rb) {
  if (!rb->IsSimulated()) return nullptr;
  detail::PhysicsWorldImpl* pw = detail::PhysicsAccess::Current();
  if (!pw) return nullptr;
  // Even a const getter can push pending changes into Bullet here, hence the cast.
  detail::Entry* e = pw->ReadyEntry(const_cast<Rigidbody*>(rb));
  return e ? e->body : nullptr;
}
}  // namespace

Vector3 Rigidbody::velocity() const {
  btRigidBody* b = Body(this);
  return b ? FromBt(b->getLinearVelocity()) : m_velocity;
}

void Rigidbody::SetVelocity(const Vector3& v) {
  if (btRigidBody* b = Body(this)) {
    if (b->isKinematicObject()) return;  // a kinematic body's velocity comes from its moves
    b->setLinearVelocity(ToBt(v));
    // Bullet does not wake a sleeping body when its velocity is set, so without this it would stay
    // where it is.
    b->activate();
  } else {
    m_velocity = v;
  }
}

Vector3 Rigidbody::angularVelocity() const {
  btRigidBody* b = Body(this);
  return b ? FromBt(b->getAngularVelocity()) * kRad2Deg : m_angularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3& degreesPerSecond) {
  if (btRigidBody* b = Body(this)) {
    if (b->isKinematicObject()) return;
    // Bullet applies the angular factor to torques but not to a velocity set directly, so the part
    // about axes with a zero factor is removed here.
    b->setAngularVelocity(ToBt(degreesPerSecond * kDeg2Rad) * b->getAngularFactor());
    b->activate();
  } else {
    m_angularVelocity = degreesPerSecond;
  }
}

Vector3 Rigidbody::position() const {
  if (btRigidBody* b = Body(this)) return FromBt(b->getWorldTransform().getOrigin());
  return transform()->position();
}

Quaternion Rigidbody::rotation() const {
  if (btRigidBody* b = Body(this)) {
    btQuaternion q = b->getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
  }
  return transform()->rotation();
}

void Rigidbody::AddForce(const Vector3& f, ForceMode mode) {
  btRigidBody* b = Body(this);
  if (!b || b->isKinematicObject()) return;
  btVector3 v = ToBt(f);
  // Bullet divides forces and impulses by the mass, so multiplying by it first cancels that: at 2
  // kg a VelocityChange of 3 becomes an impulse of 6 and adds 3 units/s. A zero inverse mass gives
  // 0, which avoids a division by zero.
  float m = b->getInvMass() > 0 ? 1.0f / b->getInvMass() : 0.0f;
  switch (mode) {
    case ForceMode::Force: b->applyCentralForce(v); break;
    case ForceMode::Acceleration: b->applyCentralForce(v * m); break;
    case ForceMode::Impulse: b->applyCentralImpulse(v); break;
    case ForceMode::VelocityChange: b->applyCentralImpulse(v * m); break;
  }
  b->activate();
}

void Rigidbody::AddTorque(const Vector3& t, ForceMode mode) {
  btRigidBody* b = Body(this);
  if (!b || b->isKinematicObject()) return;
  btVector3 v = ToBt(t);
  switch (mode) {
    case ForceMode::Force: b->applyTorque(v); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(v); break;
    case ForceMode::Acceleration:
    case ForceMode::VelocityChange: {
      // Degrees (per second) about world axes, independent of inertia.
      btVector3 w = v * kDeg2Rad * b->getAngularFactor();
      if (mode == ForceMode::VelocityChange)
        b->setAngularVelocity(b->getAngularVelocity() + w);
      else {
        // Bullet turns torque into angular acceleration with the inverse world inertia;
        // multiplying by the inertia first leaves exactly w.
        btMatrix3x3 inertiaWorld = b->getInvInertiaTensorWorld().inverse();
        b->applyTorque(inertiaWorld * w);
      }
      break;
    }
  }
  b->activate();
}

void Rigidbody::MovePosition(const Vector3& p) {
  // The target waits in the record until a sync takes it. The dirty flag selects this entry and
  // MarkPending tells the world that some entry has flags raised, so both are needed.
  if (m_rec) {
    m_rec->movePosition = p;
    m_rec->entry->poseDirty = true;
    m_rec->world->MarkPending();
  } else {
    transform()->SetPosition(p);
  }
}

void Rigidbody::MoveRotation(const Quaternion& q) {
  if (m_rec) {
    m_rec->moveRotation = q;
    m_rec->entry->poseDirty = true;
    m_rec->world->MarkPending();
  } else {
    transform()->SetRotation(q);
  }
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* b = Body(this);
  // A body that is not simulated reports false, not asleep.
  return b && !b->isActive();
}

void Rigidbody::WakeUp() {
  // The forced form also wakes kinematic bodies, which a plain activate() skips.
  if (btRigidBody* b = Body(this)) b->activate(true);
}

void Rigidbody::Sleep() {
  if (btRigidBody* b = Body(this)) {
    // Cleared so that the body does not resume its old motion when something wakes it.
    b->setLinearVelocity({0, 0, 0});
    b->setAngularVelocity({0, 0, 0});
    // Forced because the ordinary state setter is ignored on a body whose deactivation is
    // disabled.
    b->forceActivationState(ISLAND_SLEEPING);
  }
}

void Rigidbody::SetMass(float kilograms) {
  if (kilograms == m_mass) return;
  m_mass = kilograms;
  MarkChanged(false);
}

void Rigidbody::SetUseGravity(bool use) {
  if (use == m_useGravity) return;
  m_useGravity = use;
  MarkChanged(false);
}

void Rigidbody::SetIsKinematic(bool kinematic) {
  if (kinematic == m_isKinematic) return;
  m_isKinematic = kinematic;
  MarkChanged(false);
}

void Rigidbody::SetDetectCollisions(bool detect) {
  if (detect == m_detectCollisions) return;
  m_detectCollisions = detect;
  // True because the triggers this body carries must also learn of the change.
  MarkChanged(true);
}

void Rigidbody::SetConstraints(RigidbodyConstraints frozen) {
  if (frozen == m_constraints) return;
  m_constraints = frozen;
  MarkChanged(false);
}

void Rigidbody::MarkChanged(bool detectChanged) {
  // Without a record there is nobody to tell; the field keeps the value, and a new entry starts
  // with its dirty flags raised.
  if (m_rec) m_rec->world->BodyChanged(m_rec, detectChanged);
}

void Rigidbody::Reflect(FieldVisitor& v) {
  v.Field("Mass", m_mass);
  v.Field("Drag", Drag);
  v.Field("AngularDrag", AngularDrag);
  v.Field("UseGravity", m_useGravity);
  v.Field("IsKinematic", m_isKinematic);
  v.Field("DetectCollisions", m_detectCollisions);
  v.Field("Constraints", m_constraints);
  // A reader may have written any field.
  MarkChanged(true);
}

void Rigidbody::OnActiveChanged(bool activeInHierarchy) {
  detail::PhysicsWorldImpl* pw = detail::PhysicsAccess::Current();
  if (!pw) return;
  if (activeInHierarchy)
    pw->AddBody(this);
  else
    pw->RemoveBody(this);
}

void Rigidbody::OnDetach() {
  if (detail::PhysicsWorldImpl* pw = detail::PhysicsAccess::Current()) pw->RemoveBody(this);
}

}  // namespace zb
