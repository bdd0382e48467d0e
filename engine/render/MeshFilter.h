#pragma once
// Which geometry an object draws: a generated shape described by designer
// fields, or a mesh set from code (merged static geometry, loaded meshes).
//
//   {"type": "MeshFilter", "Shape": "RoundedBox", "Size": [1, 0.5, 1], "Radius": 0.1}

#include <memory>
#include <string>

#include "engine/core/ComponentLookup.h"
#include "engine/render/Mesh.h"

namespace zb {

class MeshFilter final : public Component {
  ZB_COMPONENT(MeshFilter)

 public:
  std::string Shape = "Box";  ///< Box, RoundedBox, Sphere, Capsule, Cylinder, Cone, Plane, Torus
  Vector3 Size{1, 1, 1};      ///< units; Box and RoundedBox edges, Plane x and z
  float Radius = 0.5f;        ///< units; corner radius of a RoundedBox, else the shape's radius
  float Height = 1.0f;        ///< units; Capsule (end to end), Cylinder, Cone
  float TubeRadius = 0.15f;   ///< units; Torus tube
  int Segments = 12;          ///< 3..256 steps around a full turn
  bool Flat = true;           ///< faceted low-poly normals

  /// The mesh to draw: the one set by SetMesh, else the shape's cached mesh
  /// (rebuilt when a field changed). Null for an unknown shape name (logged once).
  const std::shared_ptr<Mesh>& GetMesh();
  /// Draws `mesh` instead of the shape fields (null returns to the shape).
  void SetMesh(std::shared_ptr<Mesh> mesh);
  bool HasCustomMesh() const { return m_custom != nullptr; }
  /// The shape fields as a descriptor; false for an unknown shape name.
  bool Describe(ShapeDesc& out) const;

  void Reflect(FieldVisitor& v) override;

 private:
  std::shared_ptr<Mesh> m_custom;
  std::shared_ptr<Mesh> m_shapeMesh;
  ShapeDesc m_builtFor;
  std::string m_badShape;  ///< last unknown name reported
};

}  // namespace zb
