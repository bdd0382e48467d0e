#include "engine/physics/Collider.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/detail/PhysicsWorldImpl.h"

namespace zb {

bool ColliderShape::operator==(const ColliderShape& o) const {
  return kind == o.kind && center == o.center && size == o.size && radius == o.radius && height == o.height &&
         direction == o.direction && vertices == o.vertices && triangles == o.triangles &&
         meshRevision == o.meshRevision;
}

Rigidbody* Collider::attachedRigidbody() const { return m_rec ? m_rec->AttachedBody() : nullptr; }

void Collider::SetCenter(const Vector3& c) { Change(m_center, c); }

void Collider::SetIsTrigger(bool trigger) { Change(m_isTrigger, trigger); }

void Collider::MarkChanged() {
  if (m_rec) m_rec->world->ColliderChanged(m_rec);
}

void Collider::Reflect(FieldVisitor& v) {
  v.Field("Center", m_center);
  v.Field("IsTrigger", m_isTrigger);
  // A reader may have written any field.
  MarkChanged();
}

void Collider::OnActiveChanged(bool activeInHierarchy) {
  detail::PhysicsWorldImpl* pw = detail::PhysicsAccess::Current();
  if (!pw) return;
  if (activeInHierarchy)
    pw->AddCollider(this);
  else
    pw->RemoveCollider(this);
}

void Collider::OnDetach() {
  if (detail::PhysicsWorldImpl* pw = detail::PhysicsAccess::Current()) pw->RemoveCollider(this);
}

// -----------------------------------------------------------------------------
// Triangles for navigation bakes
// -----------------------------------------------------------------------------

namespace {

// Latitude/longitude sphere (or capsule with its halves pulled apart along
// `axis`) in local space around the origin.
void AppendRound(std::vector<Vector3>& v, std::vector<std::array<int, 3>>& t, float r, float halfCyl, int axis,
                 int detail) {
  const int rings = 4 * detail;  // pole to pole, even so the equator splits the halves
  const int segs = 6 * detail;
  const int base = static_cast<int>(v.size());
  auto place = [&](float a, float b, float c) {
    // a along the axis, b and c across it.
    if (axis == 0) return Vector3{a, b, c};
    if (axis == 1) return Vector3{b, a, c};
    return Vector3{b, c, a};
  };
  // Rows from the lower pole up: the lower half shifted down by halfCyl, the
  // upper half shifted up; with a cylinder the equator appears twice.
  std::vector<std::pair<float, float>> rows;  // latitude, shift
  for (int i = 0; i <= rings; ++i) {
    float lat = std::numbers::pi_v<float> * (static_cast<float>(i) / rings - 0.5f);
    if (i * 2 < rings)
      rows.push_back({lat, -halfCyl});
    else if (i * 2 > rings)
      rows.push_back({lat, halfCyl});
    else {
      if (halfCyl > 0) rows.push_back({lat, -halfCyl});
      rows.push_back({lat, halfCyl});
    }
  }
  for (auto [lat, shift] : rows)
    for (int s = 0; s < segs; ++s) {
      float lon = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / segs;
      float across = r * std::cos(lat);
      v.push_back(place(r * std::sin(lat) + shift, across * std::cos(lon), across * std::sin(lon)));
    }
  const int rowCount = static_cast<int>(rows.size());
  for (int i = 0; i + 1 < rowCount; ++i)
    for (int s = 0; s < segs; ++s) {
      int a = base + i * segs + s, b = base + i * segs + (s + 1) % segs;
      int c = base + (i + 1) * segs + s, d = base + (i + 1) * segs + (s + 1) % segs;
      // Rows at the poles collapse to a point; skip the degenerate halves.
      if (i != 0) t.push_back({a, b, d});
      if (i + 2 != rowCount) t.push_back({a, d, c});
    }
}

}  // namespace

void Collider::AppendWorldTriangles(std::vector<Vector3>& vertices, std::vector<int>& triangles, int detail) const {
  const Transform* tf = transform();
  if (!tf) return;
  detail = std::clamp(detail, 1, 4);
  ColliderShape s = Shape();
  std::vector<Vector3> local;
  std::vector<std::array<int, 3>> tris;
  bool convex = true;
  switch (s.kind) {
    case ColliderShape::Kind::Box: {
      Vector3 h = s.size * 0.5f;
      for (int i = 0; i < 8; ++i) local.push_back({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
      const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
      for (auto& f : faces) {
        tris.push_back({f[0], f[1], f[2]});
        tris.push_back({f[0], f[2], f[3]});
      }
      break;
    }
    case ColliderShape::Kind::Sphere: AppendRound(local, tris, s.radius, 0, 1, detail); break;
    case ColliderShape::Kind::Capsule:
      AppendRound(local, tris, s.radius, std::max(0.0f, s.height * 0.5f - s.radius), s.direction, detail);
      break;
    case ColliderShape::Kind::Mesh:
    case ColliderShape::Kind::ConvexMesh: {
      convex = false;  // keep the designer's winding
      const auto& vs = *s.vertices;
      const auto& ts = *s.triangles;
      local = vs;
      for (size_t i = 0; i + 2 < ts.size(); i += 3) {
        int a = ts[i], b = ts[i + 1], c = ts[i + 2];
        int n = static_cast<int>(vs.size());
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        tris.push_back({a, b, c});
      }
      break;
    }
  }
  if (convex) {
    // Wind every face outwards from the shape's centre.
    for (auto& t : tris) {
      Vector3 a = local[static_cast<size_t>(t[0])], b = local[static_cast<size_t>(t[1])],
              c = local[static_cast<size_t>(t[2])];
      Vector3 n = Vector3::Cross(b - a, c - a);
      if (Vector3::Dot(n, (a + b + c) * (1.0f / 3.0f)) < 0) std::swap(t[1], t[2]);
    }
  }
  const int base = static_cast<int>(vertices.size());
  // A negative scale mirrors the shape and flips the winding.
  Vector3 ls = tf->lossyScale();
  bool flip = (ls.x * ls.y * ls.z) < 0;
  for (const Vector3& p : local) vertices.push_back(tf->TransformPoint(p + s.center));
  for (auto& t : tris) {
    triangles.push_back(base + t[0]);
    triangles.push_back(base + (flip ? t[2] : t[1]));
    triangles.push_back(base + (flip ? t[1] : t[2]));
  }
}

}  // namespace zb
