#pragma once
// Base of every collider. A collider sits on its object's layer. Colliders on
// an object with a Rigidbody, or below one (without a nearer Rigidbody of
// their own), form that body's compound shape; the others are static.
//
// Shape fields change through setters, which tell the physics world: it
// rebuilds that collider's shape before its next step or cast, and leaves
// every other entry alone. The object's scale is read at that time too.

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

class Rigidbody;
namespace detail {
struct ColliderRec;
class PhysicsWorldImpl;
}  // namespace detail

/// Geometry of a collider in its object's local space (before scale).
struct ColliderShape {
  enum class Kind { Box, Sphere, Capsule, Mesh, ConvexMesh };
  Kind kind = Kind::Box;
  Vector3 center;
  Vector3 size = Vector3::One();                   ///< box: full extents
  float radius = 0.5f;                             ///< sphere, capsule
  float height = 2.0f;                             ///< capsule: full height including both caps
  int direction = 1;                               ///< capsule axis: 0 = x, 1 = y, 2 = z
  const std::vector<Vector3>* vertices = nullptr;  ///< meshes
  const std::vector<int>* triangles = nullptr;     ///< meshes: three indices per triangle
  uint64_t meshRevision = 0;                       ///< meshes: changes when the data does

  bool operator==(const ColliderShape& o) const;
};

class Collider : public Component {
 public:
  /// Shape centre in the object's local space, units.
  const Vector3& center() const { return m_center; }
  void SetCenter(const Vector3& c);
  /// A trigger reports OnTriggerEnter to both sides and never pushes or stops anything.
  bool isTrigger() const { return m_isTrigger; }
  void SetIsTrigger(bool trigger);

  virtual ColliderShape Shape() const = 0;

  /// The body this collider is part of, or null when it is static (or not
  /// simulated: inactive, or no physics world).
  Rigidbody* attachedRigidbody() const;
  /// Registered with a physics world (the object is active and a world exists).
  bool IsSimulated() const { return m_rec != nullptr; }

  /// Appends this collider's surface as world-space triangles, wound so that
  /// cross(b - a, c - a) points out of the solid. `detail` in [1, 4] sets how
  /// finely round shapes are tessellated. Navigation bakes use this.
  void AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<int>& triangles, int detail = 2) const;

  void Reflect(FieldVisitor& v) override;
  void OnActiveChanged(bool activeInHierarchy) override;
  void OnDetach() override;

 protected:
  /// Tells the physics world this collider's fields changed (setters and
  /// Reflect call it; nothing happens while not simulated).
  void MarkChanged();
  /// Assigns and marks changed when the value differs.
  template <typename T>
  void Change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    MarkChanged();
  }

 private:
  friend class detail::PhysicsWorldImpl;
  friend class PhysicsWorld;
  detail::ColliderRec* m_rec = nullptr;
  Vector3 m_center;
  bool m_isTrigger = false;
};

}  // namespace zb
