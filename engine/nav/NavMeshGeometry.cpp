/*
 * Collects world-space triangles, their areas and solid volumes as input for a navigation bake.
 * FromWorld filters the colliders and passes convex ones to AddSolid and the rest to AddTriangles;
 * AddBox also goes through AddSolid, which itself starts with AddTriangles.
 */
#include "engine/nav/NavMeshGeometry.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshModifier.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace zb {

// Indices in tris are local to verts and get shifted by base: with 8 vertices stored, index 2
// becomes 10. A triangle with an index out of range is skipped together with its area, so areas
// stays one per triangle.
void NavMeshGeometry::AddTriangles(const std::vector<Vector3>& verts, const std::vector<int>& tris, int area) {
  const int base = static_cast<int>(vertices.size());
  const int n = static_cast<int>(verts.size());
  vertices.insert(vertices.end(), verts.begin(), verts.end());
  const uint8_t a = static_cast<uint8_t>(std::clamp(area, 0, NavMesh::kMaxAreas - 1));
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    int x = tris[i], y = tris[i + 1], z = tris[i + 2];
    if (x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n) continue;
    triangles.insert(triangles.end(), {base + x, base + y, base + z});
    areas.push_back(a);
  }
}

void NavMeshGeometry::AddSolid(const std::vector<Vector3>& verts, const std::vector<int>& tris, int area) {
  AddTriangles(verts, tris, area);
  if (verts.size() < 3) return;
  // Footprint: convex hull of the points in x/z (monotone chain).
  std::vector<Vector3> pts = verts;
  // The chain needs points ordered by x, then z.
  std::sort(pts.begin(), pts.end(),
            [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  // Positive for a left turn in x/z; popping at zero too removes duplicate and collinear points.
  auto cross = [](const Vector3& o, const Vector3& a, const Vector3& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
  };
  std::vector<Vector3> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // t keeps the return pass from popping the first chain.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
    hull[k++] = pts[i - 1];
  }
  // The last point repeats the first: a box's 8 corners give k = 5 and a hull of 4.
  hull.resize(k > 0 ? k - 1 : 0);
  // A shape with no footprint area keeps its triangles but adds no solid.
  if (hull.size() < 3) return;
  Solid s;
  s.footprint = std::move(hull);
  s.minY = s.maxY = verts.front().y;
  for (const Vector3& v : verts) {
    s.minY = std::min(s.minY, v.y);
    s.maxY = std::max(s.maxY, v.y);
  }
  solids.push_back(std::move(s));
}

void NavMeshGeometry::AddBox(const Vector3& center, const Vector3& size, int area) {
  Vector3 h = size * 0.5f;
  std::vector<Vector3> v;
  // Bits 0, 1 and 2 of i pick the +x, +y and +z sides, so corner 5 is (+x, -y, +z).
  for (int i = 0; i < 8; ++i)
    v.push_back(center + Vector3{(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
  // Each face wound so cross(b - a, c - a) points out.
  const std::vector<int> t = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5,   // -x, +x
                              0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3,   // -y, +y
                              0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};  // -z, +z
  AddSolid(v, t, area);
}

NavMeshGeometry NavMeshGeometry::FromWorld(World& world, uint32_t layerMask) {
  NavMeshGeometry g;
  std::vector<Vector3> v;
  std::vector<int> t;
  for (Collider* c : world.FindObjectsOfType<Collider>()) {
    GameObject* go = c->gameObject();
    if (c->isTrigger() || !((layerMask >> go->layer()) & 1u)) continue;
    if (c->GetComponentInParent<Rigidbody>()) continue;  // moves: not part of the static level
    NavMeshModifier* mod = c->GetComponentInParent<NavMeshModifier>();
    if (mod && mod->IgnoreFromBuild) continue;
    v.clear();
    t.clear();
    c->AppendWorldTriangles(v, t);
    // A Mesh may be concave or open, and its hull would mark free space as solid.
    bool convex = c->Shape().kind != ColliderShape::Kind::Mesh;
    if (convex)
      g.AddSolid(v, t, mod ? mod->Area : 0);
    else
      g.AddTriangles(v, t, mod ? mod->Area : 0);
  }
  return g;
}

}  // namespace zb
