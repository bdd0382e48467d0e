// Generated shapes: sizes, normals that point out of the surface, and merging.

#include <gtest/gtest.h>

#include "engine/render/MeshBuilder.h"

namespace zb {
namespace {

// Builds each generated shape from a description and checks its size, normals and triangle
// winding, then covers plane direction, shape names, merging and transformed bounds. A ShapeCase
// pairs the input with the size it must produce, and the parameterised test walks the triangles of
// the resulting mesh. Winding is tested through the cross product of two edges, which must agree
// with the stored normals.
struct ShapeCase {
  const char* name;
  ShapeDesc desc;
  Vector3 expectedSize;
  bool convex;  ///< every face points away from the centre
};

// Sizes that a shape has no use for are passed as zero or left empty. The segment count is fixed
// here because the expected sizes of round shapes depend on how finely they are cut.
ShapeDesc Desc(Shape s, Vector3 size, float radius, float height, bool flat) {
  ShapeDesc d;
  d.shape = s;
  d.size = size;
  d.radius = radius;
  d.height = height;
  d.flat = flat;
  d.segments = 12;
  return d;
}

class ShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, SizeNormalsAndWinding) {
  const ShapeCase& c = GetParam();
  MeshData d = MeshBuilder::Build(c.desc);
  // An empty mesh would pass the loops below without a single check, so the test stops here.
  ASSERT_GT(d.TriangleCount(), 0u);
  ASSERT_EQ(d.normals.size(), d.positions.size());
  ASSERT_EQ(d.uvs.size(), d.positions.size());
  ASSERT_EQ(d.indices.size() % 3, 0u);
  Vector3 size = d.ComputeBounds().Size();
  EXPECT_NEAR(size.x, c.expectedSize.x, 0.02f);
  EXPECT_NEAR(size.y, c.expectedSize.y, 0.02f);
  EXPECT_NEAR(size.z, c.expectedSize.z, 0.02f);
  for (const Vector3& n : d.normals) EXPECT_NEAR(n.Magnitude(), 1.0f, 1e-3f);
  Vector3 centre = d.ComputeBounds().Center();
  for (size_t t = 0; t < d.indices.size(); t += 3) {
    Vector3 a = d.positions[d.indices[t]], b = d.positions[d.indices[t + 1]], e = d.positions[d.indices[t + 2]];
    // The cross product's length is twice the triangle's area and its direction follows the index
    // order, so one vector serves the area, normal and winding checks.
    Vector3 face = Vector3::Cross(b - a, e - a);
    ASSERT_GT(face.SqrMagnitude(), 0.0f) << c.name << ": degenerate triangle " << t / 3;
    // The winding agrees with the stored normal...
    EXPECT_GT(Vector3::Dot(face, d.normals[d.indices[t]]), 0.0f) << c.name << " triangle " << t / 3;
    // ...and on convex shapes points away from the centre.
    if (c.convex) {
      // From a point inside a convex solid each face lies in the direction it points. This fails
      // for the inner side of the torus, and for the plane the dot product is 0, so both are
      // marked as not convex.
      Vector3 mid = (a + b + e) / 3.0f;
      EXPECT_GT(Vector3::Dot(face, mid - centre), 0.0f) << c.name << " triangle " << t / 3;
    }
  }
  // Smooth shapes skip this, since their normals may lean away from the face and need just the
  // positive dot product tested above.
  if (c.desc.flat) {
    // Faceted: each vertex carries its triangle's own normal.
    for (size_t t = 0; t < d.indices.size(); t += 3) {
      Vector3 a = d.positions[d.indices[t]], b = d.positions[d.indices[t + 1]], e = d.positions[d.indices[t + 2]];
      Vector3 face = Vector3::Cross(b - a, e - a).Normalized();
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(Vector3::Dot(face, d.normals[d.indices[t + k]]), 1.0f, 1e-3f);
    }
  }
}

// The torus size follows from its tube radius of 0.15: 2 * (1 + 0.15) = 2.3 across, and 2 * 0.15 *
// sin(60) = 0.26 high instead of 0.3. The capsule's height of 2 includes its caps. A unit box
// rounded by 0.5 has no flat part left.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    ::testing::Values(ShapeCase{"Box", Desc(Shape::Box, {2, 1, 3}, 0, 0, true), {2, 1, 3}, true},
                      ShapeCase{"RoundedBox", Desc(Shape::RoundedBox, {2, 1, 3}, 0.2f, 0, true), {2, 1, 3}, true},
                      ShapeCase{
                          "RoundedBoxSmooth", Desc(Shape::RoundedBox, {1, 1, 1}, 0.5f, 0, false), {1, 1, 1}, true},
                      ShapeCase{"Sphere", Desc(Shape::Sphere, {}, 0.5f, 0, true), {1, 1, 1}, true},
                      ShapeCase{"SphereSmooth", Desc(Shape::Sphere, {}, 2.0f, 0, false), {4, 4, 4}, true},
                      ShapeCase{"Capsule", Desc(Shape::Capsule, {}, 0.3f, 2.0f, true), {0.6f, 2.0f, 0.6f}, true},
                      ShapeCase{"Cylinder", Desc(Shape::Cylinder, {}, 0.5f, 2.0f, true), {1, 2, 1}, true},
                      ShapeCase{"Cone", Desc(Shape::Cone, {}, 0.5f, 1.5f, true), {1, 1.5f, 1}, true},
                      ShapeCase{"Plane", Desc(Shape::Plane, {4, 0, 2}, 0, 0, true), {4, 0, 2}, false},
                      ShapeCase{"Torus",
                                Desc(Shape::Torus, {}, 1.0f, 0, true),
                                {2.3f, 0.26f, 2.3f},
                                false}),  // six tube steps: the top is a facet at 60 degrees
    [](const auto& info) { return std::string(info.param.name); });

TEST(Meshes, PlaneFacesUp) {
  MeshData d = MeshBuilder::Plane({2, 2});
  for (const Vector3& n : d.normals) EXPECT_EQ(n, Vector3::Up());
}

TEST(Meshes, ShapeNamesRoundTrip) {
  // The list is written by hand, so a new shape has to be added here to be covered.
  for (Shape s : {Shape::Box, Shape::RoundedBox, Shape::Sphere, Shape::Capsule, Shape::Cylinder, Shape::Cone,
                  Shape::Plane, Shape::Torus}) {
    auto parsed = ParseShape(ShapeName(s));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, s);
  }
  // Names are matched with their case: "Box" parses, "box" does not.
  EXPECT_FALSE(ParseShape("box").has_value());
  EXPECT_FALSE(ParseShape("").has_value());
}

TEST(Meshes, MergeMovesGeometryAndKeepsWindingUnderMirroring) {
  MeshData box = MeshBuilder::Box({1, 1, 1});
  MeshData merged;
  merged.Append(box, Matrix4::TRS({5, 0, 0}, Quaternion::Identity(), Vector3::One()), true);
  // A scale of -1 on one axis turns the triangles inside out unless their index order is reversed.
  // The box's face at x = 0.5 ends up at -5 - 0.5 = -5.5 and must then point along -x.
  merged.Append(box, Matrix4::TRS({-5, 0, 0}, Quaternion::Identity(), {-1, 1, 1}), true);  // mirrored
  ASSERT_EQ(merged.SubMeshCount(), 2);
  // The second submesh starts where the first one's indices end, without a gap or overlap.
  EXPECT_EQ(merged.GetSubMesh(1).indexStart, merged.GetSubMesh(0).indexCount);
  Bounds b = merged.ComputeBounds();
  EXPECT_NEAR(b.min.x, -5.5f, 1e-4f);
  EXPECT_NEAR(b.max.x, 5.5f, 1e-4f);
  for (int sm = 0; sm < 2; ++sm) {
    Vector3 centre{sm == 0 ? 5.0f : -5.0f, 0, 0};
    SubMesh s = merged.GetSubMesh(sm);
    for (uint32_t t = s.indexStart; t < s.indexStart + s.indexCount; t += 3) {
      Vector3 a = merged.positions[merged.indices[t]], c1 = merged.positions[merged.indices[t + 1]],
              c2 = merged.positions[merged.indices[t + 2]];
      Vector3 face = Vector3::Cross(c1 - a, c2 - a);
      EXPECT_GT(Vector3::Dot(face, (a + c1 + c2) / 3.0f - centre), 0.0f) << "submesh " << sm;
      // Normals must be mirrored too; reversing the index order alone would leave them opposed to
      // the faces along x.
      EXPECT_GT(Vector3::Dot(face, merged.normals[merged.indices[t]]), 0.0f) << "submesh " << sm;
    }
  }
}

TEST(Meshes, BoundsTransformedHoldsRotatedBox) {
  Bounds b;
  b.Encapsulate({-1, -1, -1});
  b.Encapsulate({1, 1, 1});
  Bounds r = b.Transformed(Matrix4::TRS({0, 2, 0}, Quaternion::Euler(0, 45, 0), Vector3::One()));
  // Turned by 45 degrees, the corner at (1, 1) in the xz plane reaches sqrt(2) from the axis, so
  // the width grows from 2 to about 2.83.
  EXPECT_NEAR(r.Size().x, 2 * std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(r.Center().y, 2.0f, 1e-4f);
}

}  // namespace
}  // namespace zb
