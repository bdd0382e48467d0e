/*
 * Generates vertices and triangles for the parametric shapes, and turns shape names and
 * descriptors into enum values and cache keys. A generator adds vertices to a Builder first and
 * then joins them into triangles, often as a row-major grid. Winding is settled in one place by
 * comparing each triangle with its vertex normals, so a wrong normal also turns the face round.
 * Build picks the generator for a descriptor and, when asked, splits the finished mesh into
 * facets.
 */
#include "engine/render/MeshBuilder.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <functional>

namespace zb {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Vertex grows the four per-vertex arrays together, so an index it returns is valid in all of
// them.
struct Builder {
  MeshData d;
  uint32_t Vertex(const Vector3& p, const Vector3& n, const Vector2& uv) {
    d.positions.push_back(p);
    d.normals.push_back(n);
    d.uvs.push_back(uv);
    d.colors.push_back(Color{});
    return static_cast<uint32_t>(d.positions.size() - 1);
  }
  // Adds a triangle facing the way its vertex normals point; degenerate
  // triangles (the poles of a sphere grid) are dropped.
  void Tri(uint32_t a, uint32_t b, uint32_t c) {
    const Vector3 &pa = d.positions[a], &pb = d.positions[b], &pc = d.positions[c];
    Vector3 cr = Vector3::Cross(pb - pa, pc - pa);
    // The cross product's length is twice the triangle's area, so this drops slivers whose doubled
    // area is below 1e-7 and which have no usable facing.
    if (cr.SqrMagnitude() < 1e-14f) return;
    Vector3 ref = d.normals[a] + d.normals[b] + d.normals[c];
    // Callers may pass corners in either order. If the cross product opposes the summed normals,
    // swapping b and c reverses it, giving the outward winding described in MeshData.h.
    if (Vector3::Dot(cr, ref) < 0) std::swap(b, c);
    d.indices.insert(d.indices.end(), {a, b, c});
  }
  void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
    Tri(a, b, c);
    Tri(a, c, e);
  }
  // Rows x cols grid of vertices already added from `start`, row-major.
  void Grid(uint32_t start, int rows, int cols) {
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < cols; ++c) {
        // With cols = 13, cell (1, 2) starts at 15 and its corners are 15, 16, 29 and 28, in order
        // around the cell. Quad needs that order because it splits along the first and third
        // corner.
        uint32_t i0 = start + static_cast<uint32_t>(r * cols + c);
        uint32_t i1 = i0 + 1, i2 = i0 + static_cast<uint32_t>(cols) + 1, i3 = i0 + static_cast<uint32_t>(cols);
        Quad(i0, i1, i2, i3);
      }
  }
  // A flat disc at height y facing `up` (+1 or -1).
  void Disc(float radius, float y, float up, int segments) {
    // The disc has its own vertices even where its rim meets a side wall, because the two surfaces
    // need different normals there.
    uint32_t center = Vertex({0, y, 0}, {0, up, 0}, {0.5f, 0.5f});
    uint32_t first = static_cast<uint32_t>(d.positions.size());
    // The rim has segments + 1 vertices; the last repeats the first position, so the fan below can
    // use i + 1 without wrapping.
    for (int i = 0; i <= segments; ++i) {
      float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
      Vertex({radius * std::cos(a), y, radius * std::sin(a)}, {0, up, 0},
             {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (int i = 0; i < segments; ++i)
      Tri(center, first + static_cast<uint32_t>(i), first + static_cast<uint32_t>(i) + 1);
  }
};

// The upper limit bounds the vertex count whatever a descriptor asks for; `lo` is the smallest
// count that the calling shape accepts.
int ClampSegments(int s, int lo) { return std::clamp(s, lo, 256); }

}  // namespace

std::optional<Shape> ParseShape(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Shape>, 8> kNames = {{{"Box", Shape::Box},
                                                                                {"RoundedBox", Shape::RoundedBox},
                                                                                {"Sphere", Shape::Sphere},
                                                                                {"Capsule", Shape::Capsule},
                                                                                {"Cylinder", Shape::Cylinder},
                                                                                {"Cone", Shape::Cone},
                                                                                {"Plane", Shape::Plane},
                                                                                {"Torus", Shape::Torus}}};
  for (auto& [n, s] : kNames)
    if (n == name) return s;
  return std::nullopt;
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Box: return "Box";
    case Shape::RoundedBox: return "RoundedBox";
    case Shape::Sphere: return "Sphere";
    case Shape::Capsule: return "Capsule";
    case Shape::Cylinder: return "Cylinder";
    case Shape::Cone: return "Cone";
    case Shape::Plane: return "Plane";
    case Shape::Torus: return "Torus";
  }
  // Reached only by a value outside the enum, such as a cast integer.
  return "Box";
}

// Every field takes part, even one the shape ignores, so spheres differing only in height get
// different keys. Numbers are rounded to four decimals, so radii 0.50001 and 0.50002 share a key
// although operator== tells them apart.
std::string ShapeDesc::Key() const {
  return fmt::format("{} {:.4f},{:.4f},{:.4f} r={:.4f} h={:.4f} t={:.4f} s={} {}", ShapeName(shape), size.x, size.y,
                     size.z, radius, height, tubeRadius, segments, flat ? 'f' : 's');
}

namespace MeshBuilder {

// Faces share no vertices: 6 x 4 = 24 of them, so every corner position occurs with three normals
// and the edges stay hard.
MeshData Box(const Vector3& size) {
  Builder b;
  Vector3 h = size * 0.5f;
  // Each face: normal, and two in-plane axes u, v spanning it.
  struct Face {
    Vector3 n, u, v;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                         {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
                         {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}};
  for (const Face& f : faces) {
    // For size (2, 1, 1), h is (1, 0.5, 0.5); the +x face is centred at (1, 0, 0) and its corners
    // lie 0.5 away along z and y.
    Vector3 c = Vector3::Scale(f.n, h);
    Vector3 du = Vector3::Scale(f.u, h), dv = Vector3::Scale(f.v, h);
    uint32_t i0 = b.Vertex(c - du - dv, f.n, {0, 0});
    uint32_t i1 = b.Vertex(c + du - dv, f.n, {1, 0});
    uint32_t i2 = b.Vertex(c + du + dv, f.n, {1, 1});
    uint32_t i3 = b.Vertex(c - du + dv, f.n, {0, 1});
    b.Quad(i0, i1, i2, i3);
  }
  // A member of a local is not moved implicitly on return; without std::move the arrays would be
  // copied.
  return std::move(b.d);
}

// Lays a grid on each face of the full box, then projects every grid point onto a sphere of radius
// r around the nearest point of a smaller inner box. Flat areas, rounded edges and corners all
// come from that one rule.
MeshData RoundedBox(const Vector3& size, float radius, int segments) {
  Vector3 h = size * 0.5f;
  // The radius cannot exceed half the shortest edge: a unit cube with radius 0.8 uses 0.5 and
  // becomes a sphere.
  float r = std::min({radius, h.x, h.y, h.z});
  // With no radius, a face point and its inner-box point coincide and leave no direction for a
  // normal. Negative radii end up here too.
  if (r <= 1e-4f) return Box(size);
  segments = ClampSegments(segments, 1);
  // One coordinate list per axis: the rounded band, the flat middle, the band.
  auto axisCoords = [&](float half) {
    std::vector<float> c;
    // For half = 0.5, r = 0.1 and two segments the list is -0.5, -0.45, -0.4, 0.4, 0.45, 0.5. When
    // r equals half, the two middle values meet and Tri drops the empty cells between them.
    for (int i = 0; i <= segments; ++i) c.push_back(-half + r * static_cast<float>(i) / static_cast<float>(segments));
    // c.back() is -half + r; the flat stretch runs to half - r.
    for (int i = 0; i <= segments; ++i)
      c.push_back(half - r + r * static_cast<float>(i) / static_cast<float>(segments));
    return c;
  };
  std::array<std::vector<float>, 3> coords = {axisCoords(h.x), axisCoords(h.y), axisCoords(h.z)};
  // Half extents of the inner box; they are zero on an axis that the rounding uses up completely.
  Vector3 inner = h - Vector3{r, r, r};
  Builder b;
  // Six faces of the cube grid, each pushed out onto the rounded surface.
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      // The other two axes in cyclic order: y, z for x; z, x for y; x, y for z.
      int ua = (axis + 1) % 3, va = (axis + 2) % 3;
      const auto& cu = coords[static_cast<size_t>(ua)];
      const auto& cv = coords[static_cast<size_t>(va)];
      uint32_t start = static_cast<uint32_t>(b.d.positions.size());
      for (size_t j = 0; j < cv.size(); ++j)
        for (size_t i = 0; i < cu.size(); ++i) {
          float p[3];
          p[axis] = sign * (&h.x)[axis];
          p[ua] = cu[i];
          p[va] = cv[j];
          Vector3 cube{p[0], p[1], p[2]};
          Vector3 core{std::clamp(cube.x, -inner.x, inner.x), std::clamp(cube.y, -inner.y, inner.y),
                       std::clamp(cube.z, -inner.z, inner.z)};
          // On the face's own axis cube and core differ by r, so the vector is not zero.
          // Neighbouring faces compute the same position and normal along their common edge, which
          // keeps the shading smooth although the vertices are separate.
          Vector3 n = (cube - core).Normalized();
          Vector2 uv{static_cast<float>(i) / static_cast<float>(cu.size() - 1),
                     static_cast<float>(j) / static_cast<float>(cv.size() - 1)};
          b.Vertex(core + n * r, n, uv);
        }
      b.Grid(start, static_cast<int>(cv.size()), static_cast<int>(cu.size()));
    }
  return std::move(b.d);
}

namespace {
// Latitude-longitude grid: `rows` rings from the bottom pole to the top,
// each ring centred at ringY(v) with radius ringR(v).
MeshData LatLong(int segments, int rows, const std::function<Vector3(float v, float a)>& point,
                 const std::function<Vector3(float v, float a)>& normal) {
  Builder b;
  uint32_t start = 0;
  for (int j = 0; j <= rows; ++j) {
    float v = static_cast<float>(j) / static_cast<float>(rows);
    // Angles 0 and 2 pi both get a column: the positions coincide, but u is 0 on one and 1 on the
    // other, so a texture does not run backwards across the last cell.
    for (int i = 0; i <= segments; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(segments);
      float a = 2 * kPi * u;
      b.Vertex(point(v, a), normal(v, a), {u, v});
    }
  }
  b.Grid(start, rows + 1, segments + 1);
  return std::move(b.d);
}
}  // namespace

MeshData Sphere(float radius, int segments) {
  segments = ClampSegments(segments, 3);
  // At least two rows, since a single one would join pole to pole with no ring between. 12
  // segments give 6 rows of 30 degrees.
  int rows = std::max(2, segments / 2);
  auto n = [](float v, float a) {
    float t = kPi * v;  // 0 at the bottom pole
    return Vector3{std::sin(t) * std::cos(a), -std::cos(t), std::sin(t) * std::sin(a)};
  };
  return LatLong(
      segments, rows, [&](float v, float a) { return n(v, a) * radius; }, n);
}

MeshData Capsule(float radius, float height, int segments) {
  segments = ClampSegments(segments, 3);
  // A height below twice the radius leaves no straight part, so the result is a sphere of the
  // given radius, taller than the height asked for.
  float half = std::max(0.0f, height * 0.5f - radius);  // half length of the straight part
  int capRows = std::max(2, segments / 4);
  int rows = capRows * 2 + 1;  // bottom cap, one straight band, top cap
  // Maps v to the polar angle t and to the height of the cap centre. With 12 segments there are 3
  // rows per cap and 7 in all: rows 0 to 3 sweep t from 0 to 90 degrees around -half, rows 4 to 7
  // from 90 to 180 around +half.
  auto param = [&](float v, float& t, float& yOffset) {
    float row = v * static_cast<float>(rows);
    if (row <= static_cast<float>(capRows)) {
      t = 0.5f * kPi * row / static_cast<float>(capRows);
      yOffset = -half;
    } else if (row >= static_cast<float>(capRows + 1)) {
      t = 0.5f * kPi + 0.5f * kPi * (row - static_cast<float>(capRows + 1)) / static_cast<float>(capRows);
      yOffset = half;
    } else {
      // Rings sit on whole rows, so this branch only catches v * rows landing slightly off a whole
      // number; it joins both caps continuously.
      t = 0.5f * kPi;
      yOffset = -half + 2 * half * (row - static_cast<float>(capRows));
    }
  };
  auto n = [&](float v, float a) {
    float t, y;
    param(v, t, y);
    return Vector3{std::sin(t) * std::cos(a), -std::cos(t), std::sin(t) * std::sin(a)};
  };
  auto p = [&](float v, float a) {
    float t, y;
    param(v, t, y);
    return n(v, a) * radius + Vector3{0, y, 0};
  };
  return LatLong(segments, rows, p, n);
}

MeshData Cylinder(float radius, float height, int segments) {
  segments = ClampSegments(segments, 3);
  Builder b;
  float hy = height * 0.5f;
  uint32_t start = static_cast<uint32_t>(b.d.positions.size());
  for (int j = 0; j <= 1; ++j)
    for (int i = 0; i <= segments; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(segments);
      float a = 2 * kPi * u;
      Vector3 n{std::cos(a), 0, std::sin(a)};
      b.Vertex(n * radius + Vector3{0, j ? hy : -hy, 0}, n, {u, static_cast<float>(j)});
    }
  b.Grid(start, 2, segments + 1);
  // The caps come after the wall and bring their own vertices, so the rim stays a hard edge.
  b.Disc(radius, hy, 1, segments);
  b.Disc(radius, -hy, -1, segments);
  return std::move(b.d);
}

MeshData Cone(float radius, float height, int segments) {
  segments = ClampSegments(segments, 3);
  Builder b;
  float hy = height * 0.5f;
  // The side normal is (cos a, radius / height, sin a) before normalizing, which is perpendicular
  // to the slanted side. Radius 0.5 and height 1 give about 0.89 outward and 0.45 up. The lower
  // limit avoids dividing by zero for a flat cone.
  float slope = radius / std::max(height, 1e-5f);
  for (int i = 0; i < segments; ++i) {
    float u0 = static_cast<float>(i) / static_cast<float>(segments),
          u1 = static_cast<float>(i + 1) / static_cast<float>(segments);
    float a0 = 2 * kPi * u0, a1 = 2 * kPi * u1, am = 0.5f * (a0 + a1);
    auto nrm = [&](float a) { return Vector3{std::cos(a), slope, std::sin(a)}.Normalized(); };
    uint32_t p0 = b.Vertex({radius * std::cos(a0), -hy, radius * std::sin(a0)}, nrm(a0), {u0, 0});
    uint32_t p1 = b.Vertex({radius * std::cos(a1), -hy, radius * std::sin(a1)}, nrm(a1), {u1, 0});
    // Each side triangle has its own apex vertex with the normal of its middle angle, because one
    // shared tip would have no single sideways direction.
    uint32_t apex = b.Vertex({0, hy, 0}, nrm(am), {0.5f * (u0 + u1), 1});
    b.Tri(p0, p1, apex);
  }
  b.Disc(radius, -hy, -1, segments);
  return std::move(b.d);
}

MeshData Plane(const Vector2& size, int subdivisions) {
  subdivisions = ClampSegments(subdivisions, 1);
  Builder b;
  for (int j = 0; j <= subdivisions; ++j)
    for (int i = 0; i <= subdivisions; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(subdivisions),
            v = static_cast<float>(j) / static_cast<float>(subdivisions);
      // The second component of `size` is the extent along z.
      b.Vertex({(u - 0.5f) * size.x, 0, (v - 0.5f) * size.y}, {0, 1, 0}, {u, v});
    }
  b.Grid(0, subdivisions + 1, subdivisions + 1);
  return std::move(b.d);
}

MeshData Torus(float radius, float tubeRadius, int segments, int tubeSegments) {
  segments = ClampSegments(segments, 3);
  tubeSegments = ClampSegments(tubeSegments, 3);
  Builder b;
  for (int j = 0; j <= tubeSegments; ++j)
    for (int i = 0; i <= segments; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(segments),
            v = static_cast<float>(j) / static_cast<float>(tubeSegments);
      float a = 2 * kPi * u, t = 2 * kPi * v;
      Vector3 ring{std::cos(a), 0, std::sin(a)};
      // The normal turns from the ring direction towards +y. With radius 0.5 and tube 0.15, t = 0
      // lies 0.65 from the axis and t = pi lies 0.35 from it.
      Vector3 n = ring * std::cos(t) + Vector3{0, std::sin(t), 0};
      b.Vertex(ring * radius + n * tubeRadius, n, {u, v});
    }
  b.Grid(0, tubeSegments + 1, segments + 1);
  return std::move(b.d);
}

MeshData Build(const ShapeDesc& s) {
  MeshData d;
  switch (s.shape) {
    case Shape::Box: d = Box(s.size); break;
    // Integer division: 12 segments give 1 step and 32 give 4; the max keeps counts below 8 from
    // yielding 0.
    case Shape::RoundedBox: d = RoundedBox(s.size, s.radius, std::max(1, s.segments / 8)); break;
    case Shape::Sphere: d = Sphere(s.radius, s.segments); break;
    case Shape::Capsule: d = Capsule(s.radius, s.height, s.segments); break;
    case Shape::Cylinder: d = Cylinder(s.radius, s.height, s.segments); break;
    case Shape::Cone: d = Cone(s.radius, s.height, s.segments); break;
    case Shape::Plane: d = Plane({s.size.x, s.size.z}, 1); break;
    case Shape::Torus: d = Torus(s.radius, s.tubeRadius, s.segments, std::max(3, s.segments / 2)); break;
  }
  // Box and Plane already carry face normals, so flattening would only duplicate their shared
  // vertices.
  if (s.flat && s.shape != Shape::Box && s.shape != Shape::Plane) d.Flatten();
  return d;
}

}  // namespace MeshBuilder
}  // namespace zb
