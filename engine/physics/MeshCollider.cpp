/*
 * Stores the triangle mesh of a collider and describes it to the physics world, raising a revision
 * whenever the data may have changed.
 */
#include "engine/physics/MeshCollider.h"

namespace zb {

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
  m_vertices = std::move(vertices);
  m_triangles = std::move(triangles);
  ++m_meshRevision;
  MarkChanged();
}

ColliderShape MeshCollider::Shape() const {
  ColliderShape s;
  s.kind = m_convex ? ColliderShape::Kind::ConvexMesh : ColliderShape::Kind::Mesh;
  s.center = center();
  // Pointers, not copies: they hold only while this collider lives.
  s.vertices = &m_vertices;
  s.triangles = &m_triangles;
  s.meshRevision = m_meshRevision;
  return s;
}

void MeshCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Vertices", m_vertices);
  v.Field("Triangles", m_triangles);
  v.Field("Convex", m_convex);
  ++m_meshRevision;
  MarkChanged();
}

}  // namespace zb
