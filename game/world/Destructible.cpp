#include "game/world/Destructible.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioToolkit.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Layers.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/progression/GameStats.h"
#include "game/session/GameManager.h"
#include "game/world/DestructibleManager.h"
#include "net/NetworkView.h"

namespace zb::game {

// --- Creation and registration ---------------------------------------------------

void Destructible::Awake() {
  for (MeshRenderer* r : gameObject()->GetComponentsInChildren<MeshRenderer>(true)) {
    // One ambient serves every resting object; probes would only cost.
    r->UseLightProbes = false;
    m_renderer.push_back(r);
  }
  m_rb = GetComponent<Rigidbody>();
  if (m_rb)
    m_rb->SetIsKinematic(true);
  else
    Log::Write(LogLevel::Error, gameObject()->Path(), "Destructible has no Rigidbody; it cannot be knocked over.");
  m_startPos = transform()->position();
  m_startRot = transform()->rotation();
  // Spread the checks of all objects over the interval's frames.
  m_lastCheck = Random::Range(0.0f, kCheckInterval);
}

void Destructible::Start() {
  if (DestructibleManager* m = DestructibleManager::Instance())
    m->Add(this);
  else
    Log::Write(LogLevel::Warning, gameObject()->Path(),
               "No DestructibleManager in the scene; visibility is never checked.");
}

void Destructible::OnDestroy() {
  // No lookup here: while a scene is torn down the manager may already be gone.
  if (DestructibleManager* m = DestructibleManager::Existing()) m->Remove(this);
}

void Destructible::Reflect(FieldVisitor& v) { v.Field("AllowCulling", AllowCulling); }

// --- Visibility ----------------------------------------------------------------------

bool Destructible::PassesDistanceAndDirection(const Vector3& objectPos, const Vector3& cameraPos,
                                              const Vector3& cameraForward, bool allowCulling) {
  if (!allowCulling) return true;
  const Vector3 toObject = objectPos - cameraPos;
  if (toObject.SqrMagnitude() >= kCullDistance * kCullDistance) return false;
  return Vector3::Dot(toObject, cameraForward) > 0;
}

uint32_t Destructible::NoDrawMask() {
  // Resolved again only when the layer table changes, so the per-check cost
  // is one comparison.
  static uint64_t revision = ~uint64_t(0);
  static uint32_t mask = 0;
  if (revision != Layers::Revision()) {
    revision = Layers::Revision();
    mask = Layers::MaskOf(Layers::NameToIndex("NoDraw"));
  }
  return mask;
}

void Destructible::CustomUpdate() {
  m_lastCheck += Time::DeltaTime();
  if (m_lastCheck < kCheckInterval) return;
  m_lastCheck = 0;

  GameManager* gm = GameManager::Instance();
  Component* cam = gm ? gm->MainCamera.Get() : nullptr;
  if (!cam) return;
  const Vector3 p = transform()->position();
  const Transform* camTf = cam->transform();
  const Vector3 c = camTf->position();

  bool visible = PassesDistanceAndDirection(p, c, camTf->forward(), AllowCulling);
  if (visible) {
    // Walls carry "NoDraw" colliders inside them: anything behind one is hidden.
    const uint32_t mask = NoDrawMask();
    visible = mask == 0 || !Physics::Linecast(p, c, mask).has_value();
  }
  SetRenderersShown(visible);
}

void Destructible::SetRenderersShown(bool shown) {
  m_shown = shown;
  for (auto& r : m_renderer)
    if (MeshRenderer* mr = r.Get()) mr->SetEnabled(shown);
}

// --- Hit ------------------------------------------------------------------------------

Destructible::Knock Destructible::KnockFrom(const Collision& c, const Vector3& selfPosition, float hitterDriveSpeed) {
  auto flat = [](Vector3 v) {
    v.y = 0;
    return v;
  };
  float speed = std::max(flat(c.relativeVelocity).Magnitude(), hitterDriveSpeed);
  if (c.rigidbody) speed = std::max(speed, flat(c.rigidbody->velocity()).Magnitude());
  speed = std::max(speed, kMinKnockSpeed);
  // Push direction: the contact normal (other -> this), else away from the hitter.
  Vector3 push = flat(c.normal());
  if (push.Magnitude() < 1e-3f && c.transform) push = flat(selfPosition - c.transform->position());
  if (push.Magnitude() < 1e-3f) push = flat(c.relativeVelocity);
  push = push.Magnitude() < 1e-3f ? Vector3::Forward() : push.Normalized();
  Knock k;
  k.velocity = push * (speed * kKnockGain) + Vector3::Up() * (std::max(c.relativeVelocity.y, 0.0f) + kPopUpSpeed);
  // Tipping over away from the hitter: about up x push.
  // and a turn about up whose sense follows which side of the object was hit.
  float side = 1.0f;
  if (c.transform) side = Vector3::Cross(push, selfPosition - c.transform->position()).y >= 0 ? 1.0f : -1.0f;
  k.angularVelocity = Vector3::Cross(Vector3::Up(), push) * kKnockSpin + Vector3::Up() * (side * kKnockTwirl);
  return k;
}

Vector3 Destructible::BounceFrom(const Collision& c, const Vector3& selfPosition) {
  const Vector3 in = -c.relativeVelocity;
  Vector3 n = c.normal();
  if (n.Magnitude() < 1e-3f && c.transform) n = selfPosition - c.transform->position();
  if (n.Magnitude() < 1e-3f) return in;
  n = n.Normalized();
  const float into = Vector3::Dot(in, n);
  if (into >= 0) return in;
  return in - n * ((1.0f + kBounce) * into);
}

void Destructible::OnCollisionEnter(const Collision& c) {
  GameObject* other = c.gameObject;
  if (!other) return;
  // A resting object is frozen and stays so when something else runs into
  // it; one knocked into it flies back off it instead of stopping dead (the
  // solver would take all its speed, as against a wall).
  if (m_destroyed) {
    Rigidbody* rb = m_rb.Get();
    const auto* still = other->GetComponentInParent<Destructible>();
    if (rb && !rb->isKinematic() && still && !still->IsDestroyed())
      rb->SetVelocity(BounceFrom(c, transform()->position()));
    return;
  }
  if (!(other->CompareTag("Player") || other->CompareTag("Vehicle"))) return;
  // Only what this peer owns knocks this peer's copy over.
  if (auto* view = other->GetComponentInParent<net::NetworkView>(); view && !view->IsMine()) return;
  Rigidbody* rb = m_rb.Get();
  if (!rb) return;

  StopRoutine(m_coResetObj);
  m_coResetObj = ResetObject();

  float drive = 0;
  if (auto* pet = other->GetComponentInParent<PetController>()) drive = std::fabs(pet->MoveInput().z) * pet->MoveSpeed;
  const Knock knock = KnockFrom(c, transform()->position(), drive);
  rb->SetIsKinematic(false);
  rb->SetVelocity(knock.velocity);
  rb->SetAngularVelocity(knock.angularVelocity);
  m_destroyed = true;
  if (DestructibleManager* dm = DestructibleManager::Existing())
    dm->Puff(c.contacts.empty() ? transform()->position() : c.contacts.front().point);

  if (GameManager* gm = GameManager::Instance())
    if (GameStats* stats = gm->Stats.Get()) stats->AddScore(kHitScore);
  GameSettings::Experience::EarnPoints(kHitExperience);
  AudioToolkit::Play("Object_Collision", transform()->position());
}

// --- Glide back ------------------------------------------------------------------------

RoutineHandle Destructible::ResetObject() { return StartRoutine(ResetRoutine()); }

Routine Destructible::ResetRoutine() {
  co_await WaitForSeconds{kResetDelay};

  if (Rigidbody* rb = m_rb.Get()) {
    rb->SetVelocity(Vector3::Zero());
    rb->SetAngularVelocity(Vector3::Zero());
    rb->SetIsKinematic(true);
    rb->SetDetectCollisions(false);
  }
  const Vector3 initPos = transform()->position();
  const Quaternion initRot = transform()->rotation();
  float lerpVal = 0;
  while (lerpVal < 1) {
    const float t = math::Saturate(lerpVal);
    transform()->SetPositionAndRotation(Vector3::Lerp(initPos, m_startPos, t),
                                        Quaternion::Nlerp(initRot, m_startRot, t));
    lerpVal += Time::DeltaTime();
    co_await NextFrame{};
  }
  transform()->SetPositionAndRotation(m_startPos, m_startRot);
  m_coResetObj = {};
  m_destroyed = false;
  if (Rigidbody* rb = m_rb.Get()) rb->SetDetectCollisions(true);
}

}  // namespace zb::game
