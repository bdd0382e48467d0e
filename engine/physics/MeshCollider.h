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
  /// Local-space positions, units (the centre is added).
  const std::vector<Vector3>& vertices() const { return m_vertices; }
  /// Three indices into vertices() per triangle.
  const std::vector<int>& triangles() const { return m_triangles; }
  /// Replaces the mesh; the physics world rebuilds the shape before its next step or cast.
  void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);
  /// Use the convex hull of the vertices (needed under a dynamic body).
  bool convex() const { return m_convex; }
  void SetConvex(bool convex) { Change(m_convex, convex); }

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;

 private:
  std::vector<Vector3> m_vertices;
  std::vector<int> m_triangles;
  bool m_convex = false;
  uint64_t m_meshRevision = 1;  ///< bumped by SetMesh and loads, so the world sees new data
};

}  // namespace zb
