#include "engine/physics/MeshCollider.h"

namespace zb {

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
  Vertices = std::move(vertices);
  Triangles = std::move(triangles);
  ++m_meshRevision;
}

ColliderShape MeshCollider::Shape() const {
  ColliderShape s;
  s.kind = Convex ? ColliderShape::Kind::ConvexMesh : ColliderShape::Kind::Mesh;
  s.center = Center;
  s.vertices = &Vertices;
  s.triangles = &Triangles;
  s.meshRevision = m_meshRevision ^ (static_cast<uint64_t>(Vertices.size()) << 32) ^ Triangles.size();
  return s;
}

void MeshCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Vertices", Vertices);
  v.Field("Triangles", Triangles);
  v.Field("Convex", Convex);
  ++m_meshRevision;
}

}  // namespace zb
