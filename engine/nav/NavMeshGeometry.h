#pragma once
// Triangles to bake a navigation mesh from, in world space, each with a
// navigation area. Triangles wind so that cross(b - a, c - a) points out of
// the surface: upward-facing, gentle triangles are walkable, the rest only
// block.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

class World;

struct NavMeshGeometry {
  /// A solid convex volume: triangles only describe surfaces, so the hollow
  /// inside of a tall box would otherwise count as floor.
  struct Solid {
    std::vector<Vector3> footprint;  ///< convex outline seen from above (y ignored)
    float minY = 0, maxY = 0;        ///< units
  };

  std::vector<Vector3> vertices;
  std::vector<int> triangles;  ///< three indices per triangle
  std::vector<uint8_t> areas;  ///< one per triangle, 0..15 (NavMesh::kMaxAreas)
  std::vector<Solid> solids;

  void AddTriangles(const std::vector<Vector3>& verts, const std::vector<int>& tris, int area = 0);
  /// Surfaces of a closed convex shape, marked solid inside.
  void AddSolid(const std::vector<Vector3>& verts, const std::vector<int>& tris, int area = 0);
  /// An axis-aligned box (a floor slab, a wall) with outward faces, solid.
  void AddBox(const Vector3& center, const Vector3& size, int area = 0);
  size_t TriangleCount() const { return triangles.size() / 3; }

  /// The static colliders of every loaded scene (colliders on active objects
  /// with no Rigidbody at or above them, no triggers) whose layer is in
  /// `layerMask`. NavMeshModifier components set areas or leave objects out.
  static NavMeshGeometry FromWorld(World& world, uint32_t layerMask = 0xffffffffu);
};

}  // namespace zb
