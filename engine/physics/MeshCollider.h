#pragma once
// A triangle mesh. Concave meshes are for static and kinematic colliders
// (floors, walls, furniture); under a dynamic body set Convex, which uses the
// hull of the vertices instead.

#include <vector>

#include "engine/physics/Collider.h"

namespace zb {

class MeshCollider final : public Collider {
  ZB_COMPONENT(MeshCollider)

 public:
  std::vector<Vector3> Vertices;  ///< local-space positions, units (Center is added)
  std::vector<int> Triangles;     ///< three indices into Vertices per triangle
  bool Convex = false;            ///< use the convex hull of Vertices (needed under a dynamic body)

  /// Replaces the mesh; the physics world rebuilds the shape before its next step.
  void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;

 private:
  uint64_t m_meshRevision = 1;  ///< bumped by SetMesh and loads, so the world sees new data
};

}  // namespace zb
