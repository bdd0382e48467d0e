/*
 * Implements bounds arithmetic and the editing of CPU meshes: filling gaps, faceting and merging.
 * Per-vertex arrays run parallel to the positions, and the operations that index or extend them
 * call Complete first to restore that. Submeshes are ranges of the index list, so code that adds
 * triangles must keep the ranges in step.
 */
#include "engine/render/MeshData.h"

#include <cassert>

namespace zb {

// An empty box has min above max, so the first point replaces both.
void Bounds::Encapsulate(const Vector3& p) {
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Bounds::Encapsulate(const Bounds& b) {
  // The inverted limits of an empty box would otherwise be taken as points and stretch this one to
  // 1e30 on every axis.
  if (b.IsEmpty()) return;
  Encapsulate(b.min);
  Encapsulate(b.max);
}

Bounds Bounds::Transformed(const Matrix4& m) const {
  Bounds out;
  if (IsEmpty()) return out;
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: i = 5 is max.x, min.y, max.z. The result is aligned to the
    // axes again, so a unit cube turned 45 degrees about y becomes about 1.41 wide in x and z.
    Vector3 c{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
    out.Encapsulate(m.MultiplyPoint(c));
  }
  return out;
}

SubMesh MeshData::GetSubMesh(int i) const {
  // Without explicit submeshes any i yields the whole index list.
  if (submeshes.empty()) return {0, static_cast<uint32_t>(indices.size())};
  assert(i >= 0 && i < static_cast<int>(submeshes.size()) && "submesh index out of range");
  return submeshes[static_cast<size_t>(i)];
}

Bounds MeshData::ComputeBounds() const {
  Bounds b;
  for (const Vector3& p : positions) b.Encapsulate(p);
  return b;
}

void MeshData::Complete() {
  size_t n = positions.size();
  // resize also cuts arrays that are too long; entries already present keep their values.
  if (normals.size() != n) normals.resize(n, Vector3::Up());
  if (uvs.size() != n) uvs.resize(n, Vector2{});
  if (colors.size() != n) colors.resize(n, Color{});
}

void MeshData::Flatten() {
  // The loop reads normals, uvs and colours by vertex index, so they must all be full length.
  Complete();
  MeshData out;
  out.positions.reserve(indices.size());
  out.normals.reserve(indices.size());
  out.uvs.reserve(indices.size());
  out.colors.reserve(indices.size());
  out.indices.reserve(indices.size());
  // The ranges can be copied because each triangle again writes three indices at the same offsets.
  // A quad of 4 vertices and 6 indices ends with 6 of each.
  out.submeshes = submeshes;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
    Vector3 a = positions[ia], b = positions[ib], c = positions[ic];
    Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
    if (n.SqrMagnitude() == 0.0f) n = normals[ia];  // degenerate: keep the smooth normal
    for (uint32_t i : {ia, ib, ic}) {
      out.indices.push_back(static_cast<uint32_t>(out.positions.size()));
      out.positions.push_back(positions[i]);
      out.normals.push_back(n);
      out.uvs.push_back(uvs[i]);
      out.colors.push_back(colors[i]);
    }
  }
  *this = std::move(out);
}

void MeshData::SetColor(const Color& c) { colors.assign(positions.size(), c); }

void MeshData::Append(const MeshData& other, const Matrix4& m, bool asSubMesh) {
  Complete();
  // An empty list means one range over everything. Once a second range is added that no longer
  // holds, so the existing triangles get their own entry first.
  if (asSubMesh && submeshes.empty() && !indices.empty())
    submeshes.push_back({0, static_cast<uint32_t>(indices.size())});
  // Normals go through the inverse transpose so non-uniform scale keeps them
  // perpendicular to the surface.
  Matrix4 inv = m.Inverse();
  // Swapping row and column of the inverse applies its transpose. Scaling x by 2 turns a normal
  // along (1, 1, 0) into one along (0.5, 1, 0).
  auto normalOf = [&](const Vector3& n) {
    Vector3 r{inv.At(0, 0) * n.x + inv.At(1, 0) * n.y + inv.At(2, 0) * n.z,
              inv.At(0, 1) * n.x + inv.At(1, 1) * n.y + inv.At(2, 1) * n.z,
              inv.At(0, 2) * n.x + inv.At(1, 2) * n.y + inv.At(2, 2) * n.z};
    return r.Normalized();
  };
  // A mirroring matrix flips the winding; swap two indices to keep faces out.
  Vector3 ax{m.At(0, 0), m.At(1, 0), m.At(2, 0)}, ay{m.At(0, 1), m.At(1, 1), m.At(2, 1)},
      az{m.At(0, 2), m.At(1, 2), m.At(2, 2)};
  // The triple product of the axes is the determinant of the 3x3 part; scaling by (-1, 1, 1) makes
  // it -1.
  bool mirrored = Vector3::Dot(Vector3::Cross(ax, ay), az) < 0;

  // Taken before vertices are added: after 10 existing ones, index 2 of `other` becomes 12.
  uint32_t base = static_cast<uint32_t>(positions.size());
  size_t n = other.positions.size();
  for (size_t i = 0; i < n; ++i) {
    positions.push_back(m.MultiplyPoint(other.positions[i]));
    normals.push_back(i < other.normals.size() ? normalOf(other.normals[i]) : Vector3::Up());
    uvs.push_back(i < other.uvs.size() ? other.uvs[i] : Vector2{});
    colors.push_back(i < other.colors.size() ? other.colors[i] : Color{});
  }
  uint32_t start = static_cast<uint32_t>(indices.size());
  for (size_t t = 0; t + 2 < other.indices.size(); t += 3) {
    uint32_t a = other.indices[t] + base, b = other.indices[t + 1] + base, c = other.indices[t + 2] + base;
    if (mirrored) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  uint32_t count = static_cast<uint32_t>(indices.size()) - start;
  // Ranges inside `other` are not carried over; its triangles form one block. If neither branch
  // applies, the implicit full range already covers them.
  if (asSubMesh)
    submeshes.push_back({start, count});
  else if (!submeshes.empty())
    submeshes.back().indexCount += count;
}

}  // namespace zb
