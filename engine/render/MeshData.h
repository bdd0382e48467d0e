#pragma once
// Geometry on the CPU: what the shape generators make, what merging combines
// and what a Mesh uploads.
//
// Winding: in this left-handed world a triangle (a, b, c) faces outward when
// cross(b - a, c - a) points out of the surface (it then appears clockwise
// to a viewer outside). Every generator follows that rule.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

/// Axis-aligned box, empty until a point is added.
struct Bounds {
  Vector3 min{1e30f, 1e30f, 1e30f};
  Vector3 max{-1e30f, -1e30f, -1e30f};

  bool IsEmpty() const { return min.x > max.x; }
  Vector3 Center() const { return (min + max) * 0.5f; }
  Vector3 Size() const { return IsEmpty() ? Vector3::Zero() : max - min; }
  void Encapsulate(const Vector3& p);
  void Encapsulate(const Bounds& b);
  /// The box that holds this one after `m` (all eight corners).
  Bounds Transformed(const Matrix4& m) const;
};

/// A range of the index list drawn with one material.
struct SubMesh {
  uint32_t indexStart = 0;
  uint32_t indexCount = 0;
};

struct MeshData {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<Vector2> uvs;
  std::vector<Color> colors;       ///< per vertex; empty means white
  std::vector<uint32_t> indices;   ///< triangles
  std::vector<SubMesh> submeshes;  ///< empty means one over all indices

  size_t VertexCount() const { return positions.size(); }
  size_t TriangleCount() const { return indices.size() / 3; }
  int SubMeshCount() const { return submeshes.empty() ? 1 : static_cast<int>(submeshes.size()); }
  SubMesh GetSubMesh(int i) const;
  Bounds ComputeBounds() const;

  /// Gives every triangle its own three vertices with the face normal: the
  /// faceted low-poly look.
  void Flatten();
  /// Sets every vertex colour.
  void SetColor(const Color& c);
  /// Appends `other` moved by `m` (normals by its inverse transpose). With
  /// `asSubMesh` it becomes a new submesh, else it joins the last one.
  void Append(const MeshData& other, const Matrix4& m, bool asSubMesh);
  /// Fills missing normals, uvs and colours so every array has one entry per vertex.
  void Complete();
};

}  // namespace zb
