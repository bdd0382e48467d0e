#include "game/world/EnemyHuman.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/PhysicsWorld.h"
#include "game/pet/PetController.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "net/Network.h"

namespace zb::game {

namespace {

/// A uniform random point inside the unit sphere (rejection sampling; the
/// cube holds the sphere about half the time, so this ends fast).
Vector3 InsideUnitSphere() {
  for (int i = 0; i < 64; ++i) {
    Vector3 p{Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f), Random::Range(-1.0f, 1.0f)};
    if (p.SqrMagnitude() <= 1.0f) return p;
  }
  return Vector3::Zero();
}

}  // namespace

// =============================================================================
// Lifecycle
// =============================================================================

void EnemyHuman::Awake() {
  m_agent = GetComponent<NavMeshAgent>();
  m_animator = GetComponentInChildren<Animator>(true);
  m_view = GetComponent<net::NetworkView>();
  timer = std::numeric_limits<float>::max();
  if (!m_agent) Log::Write(LogLevel::Warning, gameObject()->Path(), "EnemyHuman has no NavMeshAgent; it stands still.");
  if (!Eyes) Log::Write(LogLevel::Warning, gameObject()->Path(), "EnemyHuman has no Eyes; it looks from its feet.");
}

void EnemyHuman::OnEnable() {
  std::vector<EnemyHuman*>& all = WorldList<EnemyHuman>::Of(*this);
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void EnemyHuman::OnDisable() { std::erase(WorldList<EnemyHuman>::Of(*this), this); }

void EnemyHuman::Update() {
  timer += Time::DeltaTime();
  NavMeshAgent* agent = m_agent.Get();
  if (agent && (timer >= wanderTimer || agent->pathStatus() == NavMeshPathStatus::Invalid)) Wander();
  CheckGameOver();
  if (RunsChase()) GoToClosest();
}

void EnemyHuman::Wander() {
  if (NavMeshAgent* agent = m_agent.Get())
    agent->SetDestination(RandomNavSphere(transform()->position(), wanderRadius, -1));
  timer = 0.0f;
}

void EnemyHuman::Reflect(FieldVisitor& v) {
  v.Field("VisibleMask", VisibleMask);
  v.Field("Eyes", Eyes);
  v.Field("wanderRadius", wanderRadius);
  v.Field("wanderTimer", wanderTimer);
}

NavMeshAgent* EnemyHuman::Agent() const { return m_agent.Get(); }
Animator* EnemyHuman::BodyAnimator() const { return m_animator.Get(); }

bool EnemyHuman::RunsChase() const {
  if (!net::Network::IsConnected() || net::Network::OfflineMode()) return true;
  const net::NetworkView* view = m_view.Get();
  return !view || view->IsMine();
}

bool EnemyHuman::IsChasing() const {
  const NavMeshAgent* agent = m_agent.Get();
  return agent && agent->Speed >= kChaseSpeed;
}

PetController* EnemyHuman::ChasedPet() const {
  if (!IsChasing()) return nullptr;
  if (RunsChase()) return m_chased.Get();
  const Vector3 dest = m_agent.Get()->destination();
  PetController* best = nullptr;
  float bestSqr = kTargetMatchDistance * kTargetMatchDistance;
  for (PetController* pet : PetController::AllPets) {
    if (!pet || !pet->transform()) continue;
    const float sqr = (pet->transform()->position() - dest).SqrMagnitude();
    if (sqr < bestSqr) {
      best = pet;
      bestSqr = sqr;
    }
  }
  return best;
}

// =============================================================================
// Sight and sampling
// =============================================================================

bool EnemyHuman::IsBehindMe(const Transform* tf) const {
  const Transform* self = transform();
  Vector3 toTarget = (tf->position() - self->position()).Normalized();
  return Vector3::Dot(toTarget, self->forward()) < 0.0f;
}

bool EnemyHuman::IsVisibleToMe(const Transform* tf) const {
  PhysicsWorld* physics = PhysicsWorld::Current();
  if (!physics) return false;
  const Transform* eyes = Eyes.Get();
  Vector3 from = eyes ? eyes->position() : transform()->position();
  auto hit = physics->Linecast(from, tf->position(), static_cast<uint32_t>(VisibleMask));
  if (!hit || !hit->transform) return false;
  // The cat's colliders may sit on child objects (or the cat may sit in a
  // vehicle): what counts is whose hierarchy the line reached first.
  return hit->transform->root() == const_cast<Transform*>(tf)->root();
}

Vector3 EnemyHuman::RandomNavSphere(const Vector3& origin, float dist, int layermask) {
  Vector3 point = InsideUnitSphere() * dist + origin;
  NavMesh* nav = NavMesh::Current();
  if (!nav) return origin;
  auto hit = nav->SamplePosition(point, dist, layermask);
  return hit ? hit->position : origin;
}

// =============================================================================
// Catch and chase
// =============================================================================

void EnemyHuman::CheckGameOver() {
  PetController* pet = GameManager::LocalCat();
  // A caught cat on its way back to a spawn point is still where it was
  // caught until its teleport returns from the room: not caught again.
  if (!pet || pet->TeleportPending()) return;
  // Just spawned or put back: not catchable for a moment (the cat blinks).
  if (!pet->IsCatchable()) return;
  const Transform* cat = pet->transform();
  float sqr = (cat->position() - transform()->position()).SqrMagnitude();
  if (sqr < kCatchSqrDistance && !IsBehindMe(cat) && IsVisibleToMe(cat)) {
    if (GameModeManager* modes = GameManager::Instance()->ModeManager.Get()) {
      if (GameMode* mode = modes->ActiveGameMode(); mode && !mode->IsOver()) mode->SetCaughtBy(gameObject()->name);
      modes->SetGameOver();
    }
  }
}

void EnemyHuman::GoToClosest() {
  NavMeshAgent* agent = m_agent.Get();
  if (!agent) return;
  // The goal cannot be reached fully (a cat on a table): hold everything as
  // it is until the wander timer picks a new goal.
  if (agent->pathStatus() == NavMeshPathStatus::Partial) return;

  const Vector3 self = transform()->position();
  PetController* closest = nullptr;
  float closestSqr = std::numeric_limits<float>::infinity();
  for (PetController* pet : PetController::AllPets) {
    if (!pet || !pet->transform() || IsBehindMe(pet->transform())) continue;
    float sqr = (pet->transform()->position() - self).SqrMagnitude();
    if (sqr < closestSqr) {  // strict: on a tie the earlier cat stays chosen
      closest = pet;
      closestSqr = sqr;
    }
  }

  agent->Speed = kWalkSpeed;
  m_chased.Reset();
  if (closest && closestSqr < kChaseSqrRadius && IsVisibleToMe(closest->transform())) {
    agent->Speed = kChaseSpeed;
    agent->SetDestination(closest->transform()->position());
    m_chased = closest;
  }
  if (Animator* anim = m_animator.Get()) anim->SetSpeed(agent->Speed);
}

// =============================================================================
// State stream
// =============================================================================

void EnemyHuman::OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) {
  (void)info;
  NavMeshAgent* agent = m_agent.Get();
  Transform* t = transform();
  if (stream.IsWriting()) {
    const net::NetworkView* view = m_view.Get();
    if (view && !view->IsMine()) return;
    stream.SendNext(t->position());
    stream.SendNext(net::Value(t->rotation().EulerAngles().y));
    stream.SendNext(agent ? agent->destination() : t->position());
    stream.SendNext(net::Value(agent ? agent->Speed : 0.0f));
    return;
  }

  // From a peer: four values of the expected kinds, finite. Anything else is
  // a broken update and is dropped whole.
  const auto* pos = stream.ReceiveNext().TryGet<net::Vec3>();
  const auto* heading = stream.ReceiveNext().TryGet<float>();
  const auto* dest = stream.ReceiveNext().TryGet<net::Vec3>();
  const auto* speed = stream.ReceiveNext().TryGet<float>();
  if (!pos || !heading || !dest || !speed || !Finite(net::FromWire(*pos)) || !std::isfinite(*heading) ||
      !Finite(net::FromWire(*dest)) || !std::isfinite(*speed)) {
    if (!m_warnedStream) Log::Write(LogLevel::Warning, gameObject()->Path(), "Dropped a malformed person update.");
    m_warnedStream = true;
    return;
  }

  ++m_streamUpdates;
  m_streamHeading = *heading;
  const Vector3 p = net::FromWire(*pos);
  if ((p - t->position()).SqrMagnitude() > kSnapSqrDistance) {
    if (agent)
      agent->Warp(p);
    else
      t->SetPosition(p);
  }
  // A turn is not a placement for the navigation mesh, so the heading can be
  // taken while the agent walks on at its pace.
  t->SetRotation(Quaternion::Euler(0.0f, *heading, 0.0f));
  if (!agent) return;
  const Vector3 d = net::FromWire(*dest);
  if ((d - agent->destination()).SqrMagnitude() >= kDestinationSqrTolerance) agent->SetDestination(d);
  agent->Speed = std::clamp(*speed, 0.0f, kMaxStreamSpeed);
  // Followers never run the chase step that sets the walk rate; keep their
  // walk in step with the owner's speed too.
  if (Animator* anim = m_animator.Get()) anim->SetSpeed(agent->Speed);
}

}  // namespace zb::game
