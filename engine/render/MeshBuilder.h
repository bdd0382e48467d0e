#pragma once
// Generated shapes. Every shape is centred on the origin (the plane lies in
// y = 0 facing +y) and carries normals, uvs and white vertex colours. Sizes are
// in world units.

#include <optional>
#include <string>
#include <string_view>

#include "engine/render/MeshData.h"

namespace zb {

enum class Shape { Box, RoundedBox, Sphere, Capsule, Cylinder, Cone, Plane, Torus };

/// Parses "Box", "RoundedBox", ... (exact names); nullopt for anything else.
std::optional<Shape> ParseShape(std::string_view name);
const char* ShapeName(Shape s);

/// A shape and its parameters: what a MeshFilter stores and the mesh cache keys on.
struct ShapeDesc {
  Shape shape = Shape::Box;
  Vector3 size{1, 1, 1};     ///< Box, RoundedBox: edge lengths; Plane: x and z
  float radius = 0.5f;       ///< RoundedBox: corner radius; Sphere, Capsule, Cylinder, Cone: radius; Torus: ring radius
  float height = 1.0f;       ///< Capsule (end to end), Cylinder, Cone
  float tubeRadius = 0.15f;  ///< Torus
  int segments = 12;         ///< steps around a full turn (a RoundedBox corner gets a quarter of them)
  bool flat = true;          ///< faceted normals
  bool operator==(const ShapeDesc&) const = default;
  /// Stable text key for caches ("Sphere r=0.5 s=12 f").
  std::string Key() const;
};

namespace MeshBuilder {

MeshData Box(const Vector3& size);
/// `segments` steps between a face and each of its rounded edges (each edge
/// arc then has 2 x segments facets).
MeshData RoundedBox(const Vector3& size, float radius, int segments);
MeshData Sphere(float radius, int segments);
MeshData Capsule(float radius, float height, int segments);
MeshData Cylinder(float radius, float height, int segments);
MeshData Cone(float radius, float height, int segments);
MeshData Plane(const Vector2& size, int subdivisions = 1);
MeshData Torus(float radius, float tubeRadius, int segments, int tubeSegments);
/// The shape of `desc`, flattened when desc.flat.
MeshData Build(const ShapeDesc& desc);

}  // namespace MeshBuilder
}  // namespace zb
