/*
 * Draws bodies between their last two recorded poses, so motion looks smooth when frames and fixed
 * steps don't line up. Recording after a step shifts each track's current pose to previous and
 * stores the new one. Rendering blends the two, saves the simulated pose in m_applied and puts it
 * back afterwards, so the simulation doesn't see blended poses. Transform versions reveal moves
 * made by anything else.
 */
#include "engine/physics/RenderInterpolation.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace zb {

RenderInterpolation::RenderInterpolation(World& world, PhysicsWorld& physics) : m_world(world), m_physics(physics) {
  m_hooks.push_back(world.AddHook(
      FramePhase::NetworkReceive, [this] { Snap(); }, kSnapOrder));
  m_hooks.push_back(world.AddHook(
      FramePhase::PhysicsStep, [this] { Record(); }, kRecordOrder));
  m_hooks.push_back(world.AddHook(
      FramePhase::Render, [this] { Apply(); }, kApplyOrder));
  m_hooks.push_back(world.AddHook(
      FramePhase::Render, [this] { Restore(); }, kRestoreOrder));
}

RenderInterpolation::~RenderInterpolation() {
  // Blended poses go back first, while the tracks that m_applied points to still exist.
  Restore();
  for (int id : m_hooks) m_world.RemoveHook(id);
}

void RenderInterpolation::Snap() {
  // A version differing from the recorded one means the body was moved since; fresh makes the next
  // Record start there instead of gliding across the jump.
  for (auto& [rb, t] : m_tracks)
    if (Rigidbody* body = t.body.Get(); body && body->transform()->Version() != t.version) t.fresh = true;
}

void RenderInterpolation::Record() {
  const std::vector<Rigidbody*> bodies = m_physics.Bodies();
  // Forget bodies that are gone.
  for (auto it = m_tracks.begin(); it != m_tracks.end();)
    it = it->second.body.Get() ? std::next(it) : m_tracks.erase(it);
  for (Rigidbody* rb : bodies) {
    Transform* tf = rb->transform();
    Track& t = m_tracks[rb];
    if (!t.body.Get()) {
      t = Track{};
      t.body = rb;
    }
    const Vector3 pos = tf->localPosition();
    const Quaternion rot = tf->localRotation();
    if (t.fresh) {
      t.prevPos = pos;
      t.prevRot = rot;
      t.fresh = false;
    } else {
      // With x recorded as 2 and now 4, prevPos becomes 2 and curPos 4.
      t.prevPos = t.curPos;
      t.prevRot = t.curRot;
    }
    t.curPos = pos;
    t.curRot = rot;
    t.version = tf->Version();
  }
}

void RenderInterpolation::Apply() {
  Restore();  // a frame drawn twice without its restore still starts from the simulation
  if (!Enabled) return;
  // At a fraction of 0.25, a body going from x = 2 to 4 is drawn at 2.5, so drawing trails the
  // simulation by up to one step.
  const float alpha = static_cast<float>(m_world.FixedStepFraction());
  for (auto& [rb, t] : m_tracks) {
    Rigidbody* body = t.body.Get();
    if (!body || !body->gameObject()->activeInHierarchy()) continue;
    Transform* tf = body->transform();
    // Moved since the step by something else: draw it where it was put.
    if (tf->Version() != t.version) continue;
    if (t.prevPos == t.curPos && t.prevRot == t.curRot) continue;
    m_applied.push_back({&t, tf->localPosition(), tf->localRotation()});
    tf->SetLocalPoseUntracked(Vector3::LerpUnclamped(t.prevPos, t.curPos, alpha),
                              Quaternion::Slerp(t.prevRot, t.curRot, alpha));
  }
}

void RenderInterpolation::Restore() {
  // In reverse, so nested bodies come back in the order they left.
  for (auto it = m_applied.rbegin(); it != m_applied.rend(); ++it)
    if (Rigidbody* body = it->track->body.Get()) body->transform()->SetLocalPoseUntracked(it->pos, it->rot);
  m_applied.clear();
}

}  // namespace zb
