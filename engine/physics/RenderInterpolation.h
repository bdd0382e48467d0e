#pragma once
// Draws rigid bodies between their last two simulation steps.
//
// Physics steps every 0.02 s of game time; a frame is drawn whenever it is
// drawn. Drawing each body at its last step makes motion judder (at 30 fps a
// cat moves 0.12, 0.12, 0.06, ... per frame). Instead, just before the cameras
// draw, every body that moved in its last step is put at the blend of its
// previous and current step poses by the share of a step the frame has gathered
// (World::FixedStepFraction), and just after the frame is presented it is put
// back. Gameplay (updates, casts, the physics itself) only ever sees the
// simulated pose; children (the cat's camera, a seated cat) move with their
// body while drawn.
//
// Poses are blended in the body's local space, so a body riding another one
// blends on top of its parent. A body that something other than the physics
// step moved since the last step (a teleport, a script placing it) is drawn
// where it was put, and starts blending afresh from there.
//
//   PhysicsWorld physics(world);
//   RenderInterpolation smooth(world, physics);   // after the physics world

#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace zb {

class World;
class PhysicsWorld;
class Rigidbody;

class RenderInterpolation {
 public:
  static constexpr int kRecordOrder = 1000;     ///< PhysicsStep hook: after the physics step (order 0)
  static constexpr int kSnapOrder = 5000;       ///< NetworkReceive hook: after the dispatch, before the steps
  static constexpr int kApplyOrder = -100;      ///< Render hook: before the cameras (order 0)
  static constexpr int kRestoreOrder = 100000;  ///< Render hook: after the present (order 1000)

  RenderInterpolation(World& world, PhysicsWorld& physics);
  ~RenderInterpolation();
  RenderInterpolation(const RenderInterpolation&) = delete;
  RenderInterpolation& operator=(const RenderInterpolation&) = delete;

  /// Off: bodies are drawn at their last step (what the hooks do is skipped).
  bool Enabled = true;

  // The hooks; public so a test or tool can drive them by hand.
  void Snap();     ///< bodies moved outside the steps since the last record start afresh
  void Record();   ///< after a physics step: previous = current, current = now
  void Apply();    ///< put bodies at the blended pose for drawing
  void Restore();  ///< put them back at the simulated pose

  /// Bodies drawn at a blended pose in the current frame (between Apply and Restore).
  size_t BlendedCount() const { return m_applied.size(); }

 private:
  struct Track {
    Ref<Rigidbody> body;
    Vector3 prevPos, curPos;     ///< local positions at the last two steps
    Quaternion prevRot, curRot;  ///< local rotations at the last two steps
    uint64_t version = 0;        ///< transform version when last recorded
    bool fresh = true;           ///< the next record starts the blend from where it is
  };
  struct Applied {
    Track* track;
    Vector3 pos;
    Quaternion rot;
  };

  World& m_world;
  PhysicsWorld& m_physics;
  std::unordered_map<const Rigidbody*, Track> m_tracks;
  std::vector<Applied> m_applied;
  std::vector<int> m_hooks;
};

}  // namespace zb
