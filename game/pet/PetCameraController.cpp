#include "game/pet/PetCameraController.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "game/pet/PetController.h"

namespace zb::game {

Vector3 PetCameraController::DesiredLocalPoint(const Transform& follow) {
  const Vector3 fwd = follow.forward();
  const Vector3 world = follow.position() - fwd * kBack + follow.up() * kUp;
  Vector3 p = follow.InverseTransformPoint(world);
  if (auto hit = Physics::Raycast(follow.position() + Vector3::Up() * kProbeLift, -fwd, kProbeLength)) {
    const float gap = 1.0f - hit->distance;
    p.z += std::clamp(gap, 0.0f, kMaxSlideIn);
    p.y -= std::clamp(gap, 0.0f, kMaxDrop);
  }
  return p;
}

namespace {

/// Layers by name; a table without one of them (a bare test world) just leaves it out.
uint32_t MaskOfPresent(std::initializer_list<std::string_view> names) {
  uint32_t mask = 0;
  for (std::string_view n : names) mask |= Layers::MaskOf(Layers::NameToIndex(n));
  return mask;
}

}  // namespace

uint32_t PetCameraController::StaticWorldMask() { return MaskOfPresent({"Default", "Ground", "NoDraw"}); }

uint32_t PetCameraController::ClearanceMask(const PetController& pet) {
  const uint32_t always = StaticWorldMask() | MaskOfPresent({"CameraOnly"});
  return pet.HasVehicle() ? always : always | MaskOfPresent({"Vehicle"});
}

Vector3 PetCameraController::Pivot(const Transform& follow) { return follow.position() + Vector3::Up() * kPivotLift; }

float PetCameraController::ClearDistance(const Vector3& pivot, const Vector3& wanted, uint32_t mask) {
  const Vector3 way = wanted - pivot;
  const float full = way.Magnitude();
  if (full < 1e-5f) return full;
  if (auto hit = Physics::SphereCast(pivot, kClearRadius, way / full, full, mask))
    return std::clamp(hit->distance, 0.0f, full);
  return full;
}

Vector3 PetCameraController::SwingUp(const Vector3& way, float degrees) {
  if (degrees == 0.0f) return way;
  Vector3 axis = Vector3::Cross(way, Vector3::Up());
  if (axis.Magnitude() < 1e-5f) return way;  // straight up or down already
  // Turning about (way x up) carries way towards up for positive angles in
  // our rotation convention when the result's height grows; check and flip.
  Vector3 turned = Quaternion::AngleAxis(degrees, axis.Normalized()) * way;
  if (turned.y < way.y) turned = Quaternion::AngleAxis(-degrees, axis.Normalized()) * way;
  return turned;
}

float PetCameraController::ChooseSwing(const Vector3& pivot, const Vector3& way, uint32_t mask) {
  const float full = way.Magnitude();
  float best = 0.0f, bestRoom = -1.0f;
  for (float a = 0.0f; a <= kOrbitMax + 1e-3f; a += kOrbitStep) {
    const float room = ClearDistance(pivot, pivot + SwingUp(way, a), mask);
    if (room >= kEnoughRoom * full) return a;
    if (room > bestRoom + 1e-3f) best = a, bestRoom = room;
  }
  return best;
}

void PetCameraController::Awake() {
  if (PetController* pet = Pet.Get())
    transform()->SetPosition(pet->transform()->position() - pet->transform()->forward() * kStartBehind);
}

void PetCameraController::LateUpdate() {
  PetController* pet = Pet.Get();
  if (!pet) return;
  Transform* f = pet->GetCamFollowTransform();
  if (!f) return;
  Transform* t = transform();
  const float dt = Time::DeltaTime();
  if (!m_haveFree) {
    m_freeLocal = t->localPosition();
    m_haveFree = true;
  }
  m_freeLocal = Vector3::Lerp(m_freeLocal, DesiredLocalPoint(*f), math::Saturate(kEaseRate * dt));

  // Clearance: swing up over the cat when the way back is short, then keep
  // the sphere clear along the chosen way: in at once, out slowly, so the view
  // never cuts through a wall and does not pump when the cat brushes past a
  // table leg.
  Transform* parent = t->parent();
  const Vector3 free = parent ? parent->TransformPoint(m_freeLocal) : m_freeLocal;
  const Vector3 pivot = Pivot(*f);
  const uint32_t mask = ClearanceMask(*pet);
  const float swing = ChooseSwing(pivot, free - pivot, mask);
  m_orbit = math::StepTowards(m_orbit, swing, (swing > m_orbit ? kOrbitUpRate : kOrbitDownRate) * dt);
  const Vector3 way = SwingUp(free - pivot, m_orbit);
  const float full = way.Magnitude();
  const float allowed = ClearDistance(pivot, pivot + way, mask);
  if (m_clearDist < 0 || allowed < m_clearDist)
    m_clearDist = allowed;
  else
    m_clearDist = math::StepTowards(m_clearDist, allowed, kEaseOut * dt);
  Vector3 placed = pivot + way;
  if (full > 1e-5f && m_clearDist < full) placed = pivot + way * (m_clearDist / full);
  t->SetLocalPosition(parent ? parent->InverseTransformPoint(placed) : placed);

  // A person close in front: look up a little so their head stays in view.
  Vector3 ahead = f->forward();
  ahead.y = 0;
  float lookTarget = 0;
  if (ahead.Magnitude() > 1e-3f) {
    ahead = ahead.Normalized();
    if (auto hit = Physics::SphereCast(f->position() + Vector3::Up() * 0.15f, 0.15f, ahead, kLookUpReach,
                                       MaskOfPresent({"Human"})))
      lookTarget = kLookUpMax * math::Saturate(1.0f - hit->distance / kLookUpReach + 0.25f);
  }
  m_lookUp = math::StepTowards(m_lookUp, lookTarget, kLookUpRate * dt);
  const float pitch = kOrbitTilt * m_orbit - m_lookUp;  // degrees down
  t->SetRotation(Quaternion::LookRotation(f->forward(), Vector3::Up()) * Quaternion::Euler(pitch, 0, 0));
}

void PetCameraController::Reflect(FieldVisitor& v) { v.Field("Pet", Pet); }

}  // namespace zb::game
