/*
 * Resolves which mesh an object draws. A mesh set from code wins; otherwise the designer fields
 * become a descriptor, and the shape's mesh is fetched again only when that descriptor differs
 * from the last one used.
 */
#include "engine/render/MeshFilter.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace zb {

bool MeshFilter::Describe(ShapeDesc& out) const {
  auto s = ParseShape(Shape);
  if (!s) return false;
  out.shape = *s;
  out.size = Size;
  out.radius = Radius;
  out.height = Height;
  out.tubeRadius = TubeRadius;
  out.segments = Segments;
  out.flat = Flat;
  return true;
}

const std::shared_ptr<Mesh>& MeshFilter::GetMesh() {
  if (m_custom) return m_custom;
  ShapeDesc d;
  if (!Describe(d)) {
    // Remembers the reported name so that repeated calls do not log it again.
    if (m_badShape != Shape) {
      m_badShape = Shape;
      Log::Write(LogLevel::Error, gameObject() ? gameObject()->Path() : "",
                 "MeshFilter: unknown Shape \"" + Shape + "\"");
    }
    m_shapeMesh.reset();
    return m_shapeMesh;
  }
  // Compares every field, including those the current shape ignores.
  if (!m_shapeMesh || !(d == m_builtFor)) {
    m_shapeMesh = Mesh::FromShape(d);
    m_builtFor = d;
  }
  return m_shapeMesh;
}

void MeshFilter::SetMesh(std::shared_ptr<Mesh> mesh) { m_custom = std::move(mesh); }

void MeshFilter::Reflect(FieldVisitor& v) {
  v.Field("Shape", Shape);
  v.Field("Size", Size);
  v.Field("Radius", Radius);
  v.Field("Height", Height);
  v.Field("TubeRadius", TubeRadius);
  v.Field("Segments", Segments);
  v.Field("Flat", Flat);
}

}  // namespace zb
