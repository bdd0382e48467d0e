#pragma once
// The navigation mesh of a World and the crowd of agents walking on it.
// Create one after the World; it hooks itself onto FramePhase::PhysicsStep
// (before the physics world, order -10 by default) and moves every
// NavMeshAgent once per fixed step, keeping them clear of each other.
//
// Bake at scene load (BakeOnSceneLoad), or call Bake with your own triangles.
// Areas are 0..15; an area mask has bit i for area i, and -1 means every area.

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/Math.h"
#include "engine/nav/NavMeshBuildSettings.h"
#include "engine/nav/NavMeshGeometry.h"
#include "engine/nav/NavMeshPath.h"

namespace zb {

class World;
namespace detail {
class NavMeshImpl;
struct NavAccess;
}  // namespace detail

struct NavMeshBakeStats {
  double milliseconds = 0;
  size_t inputTriangles = 0;
  int polygons = 0;
  int vertices = 0;
  float cellSize = 0;  ///< the one used (may be above the requested one)
};

class NavMesh {
 public:
  static constexpr int kMaxAreas = 16;
  static constexpr int kAllAreas = -1;

  explicit NavMesh(World& world, int hookOrder = -10, int maxAgents = 256);
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  /// The navigation mesh of the current World, or null.
  static NavMesh* Current();

  /// Replaces the mesh. On failure logs one line, keeps no mesh and returns
  /// false. Agents are placed on the new mesh at their positions.
  bool Bake(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings);
  /// Bakes from the static colliders of the loaded scenes (settings.LayerMask).
  bool BakeFromWorld(const NavMeshBuildSettings& settings);
  /// From now on, bake from the world every time a scene becomes active.
  void BakeOnSceneLoad(const NavMeshBuildSettings& settings);
  void Clear();
  bool IsBaked() const;
  const NavMeshBuildSettings& Settings() const;
  const NavMeshBakeStats& LastBake() const;

  /// The nearest point on the mesh within `maxDistance` of `source`, on an
  /// area in `areaMask`; nullopt when there is none.
  std::optional<NavMeshHit> SamplePosition(const Vector3& source, float maxDistance, int areaMask = kAllAreas) const;
  /// A path from `from` to `to` (both snapped to the mesh nearby).
  NavMeshPath CalculatePath(const Vector3& from, const Vector3& to, int areaMask = kAllAreas) const;
  /// Relative cost of walking through an area (default 1).
  void SetAreaCost(int area, float cost);

  /// Moves every agent by dt seconds. The hook calls it; tests may too.
  void Step(float dt);
  size_t AgentCount() const;

 private:
  // Agents reach the crowd through detail::NavAccess.
  friend struct detail::NavAccess;
  detail::NavMeshImpl& Impl() { return *m_impl; }

  std::unique_ptr<detail::NavMeshImpl> m_impl;
  World* m_world = nullptr;  ///< null when the world already had a NavMesh
  int m_hookId = 0;
};

}  // namespace zb
