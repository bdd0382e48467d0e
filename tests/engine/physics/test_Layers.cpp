// The project layer table and its file.

#include "PhysicsTestSupport.h"

namespace zbtest {
namespace {

// The layer table is shared by the whole process, so each test must put the default back, or its
// names and matrix would leak into the next one. Logging to stderr is off meanwhile because
// several tests provoke errors on purpose.
class LayersTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::SetStderrEnabled(false); }
  void TearDown() override {
    Layers::ResetToDefault();
    Log::SetStderrEnabled(true);
  }
};

TEST_F(LayersTest, TheProjectFileNamesTheLayersTheGameUses) {
  ASSERT_TRUE(Layers::Load(ProjectPhysicsFile()));
  EXPECT_EQ(Layers::NameToIndex("Default"), 0);
  for (const char* n : {"NoDraw", "Player", "Vehicle", "IgnoreCasts", "Destructible", "Human"}) {
    int i = Layers::NameToIndex(n);
    // 0 is the default layer and -1 means unknown, so a named project layer has to be above 0.
    EXPECT_GT(i, 0) << n;
    EXPECT_EQ(Layers::IndexToName(i), n);
  }
  EXPECT_EQ(Layers::NameToIndex("Nope"), -1);
  // An empty name is not looked up as an unnamed slot; it counts as unknown.
  EXPECT_EQ(Layers::NameToIndex(""), -1);
  // 31 is a valid slot without a name, while -1 and 32 lie just outside the range of 0 to 31. All
  // three give an empty name.
  EXPECT_EQ(Layers::IndexToName(31), "");
  EXPECT_EQ(Layers::IndexToName(-1), "");
  EXPECT_EQ(Layers::IndexToName(32), "");
  EXPECT_EQ(Layers::DefaultQueryMask() & Layers::GetMask({"IgnoreCasts"}), 0u);
  EXPECT_NE(Layers::DefaultQueryMask() & Layers::GetMask({"NoDraw"}), 0u);
}

TEST_F(LayersTest, MatrixAndMasksFollowTheFile) {
  ASSERT_TRUE(Layers::LoadFromText(R"({
    // comments are fine
    "layers": ["Default", "A", "", "B"],
    "ignoreCollisions": [["A", "B"], ["B", "B"]],
    "defaultMaskExcludes": ["A"]})"));
  // The index is the position in the array, and the empty entry at 2 still takes up its place.
  EXPECT_EQ(Layers::NameToIndex("B"), 3);
  EXPECT_FALSE(Layers::ShouldCollide(1, 3));
  EXPECT_FALSE(Layers::ShouldCollide(3, 1)) << "both ways";
  EXPECT_FALSE(Layers::ShouldCollide(3, 3));
  EXPECT_TRUE(Layers::ShouldCollide(1, 1));
  EXPECT_TRUE(Layers::ShouldCollide(0, 3));
  EXPECT_TRUE(Layers::ShouldCollide(2, 3)) << "unnamed layers collide with everything";
  // Bits 1 and 3 are cleared, for the pairs A-B and B-B, which gives ~(2 | 8) = 0xFFFFFFF5. The
  // unnamed layers keep their bits.
  EXPECT_EQ(Layers::CollisionMask(3), ~((1u << 1) | (1u << 3)));
  EXPECT_EQ(Layers::GetMask({"A", "B"}), (1u << 1) | (1u << 3));
  EXPECT_EQ(Layers::DefaultQueryMask(), ~(1u << 1));
  // An index outside the table collides with nothing, unlike an unnamed one inside it.
  EXPECT_FALSE(Layers::ShouldCollide(0, 40));
  uint64_t rev = Layers::Revision();
  Layers::SetCollision(1, 3, true);
  EXPECT_TRUE(Layers::ShouldCollide(3, 1));
  // The revision has to grow with a change to the matrix, so that comparing two readings is enough
  // to notice it.
  EXPECT_GT(Layers::Revision(), rev);
}

TEST_F(LayersTest, BadFilesFallBackToDefaultOnlyWithOneErrorLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not a JSON object"},
      {R"({"layers": "Default"})", "must be an array"},
      {R"({"layers": ["Player"]})", "layer 0 must be \"Default\""},
      {R"({"layers": ["Default", "A", "A"]})", "appears twice"},
      {R"({"layers": ["Default", 3]})", "not a string"},
      {R"({"layers": ["Default"], "ignoreCollisions": [["Default", "Ghost"]]})", "unknown layer \"Ghost\""},
      {R"({"layers": ["Default"], "ignoreCollisions": [["Default"]]})", "[layer, layer]"},
      {R"({"layers": ["Default"], "defaultMaskExcludes": ["Ghost"]})", "unknown layer"},
  };
  for (auto [text, message] : cases) {
    SCOPED_TRACE(text);
    // A good table with a second layer goes in first. Without it, the check below that "Player" is
    // unknown could not tell a fallback to the default from a failed load that kept the old table.
    ASSERT_TRUE(Layers::LoadFromText(R"({"layers": ["Default", "Player"]})"));
    // The capture starts after the good load, so the count of one error belongs to the bad text
    // alone.
    LogCapture log;
    EXPECT_FALSE(Layers::LoadFromText(text, "physics.json"));
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_TRUE(log.Contains(message, LogLevel::Error));
    EXPECT_TRUE(log.Contains("physics.json", LogLevel::Error));
    EXPECT_EQ(Layers::NameToIndex("Player"), -1);
    EXPECT_EQ(Layers::NameToIndex("Default"), 0);
    EXPECT_TRUE(Layers::ShouldCollide(0, 5));
  }
  std::string tooMany = R"({"layers": ["Default")";
  // "Default" plus L1 to L32 makes 33 names, one more than the 32 slots.
  for (int i = 1; i < 33; ++i) tooMany += ",\"L" + std::to_string(i) + "\"";
  EXPECT_FALSE(Layers::LoadFromText(tooMany + "]}"));
  LogCapture log;
  EXPECT_FALSE(Layers::Load("/nonexistent/physics.json"));
  EXPECT_TRUE(log.Contains("cannot open", LogLevel::Error));
}

TEST_F(LayersTest, SceneFilesResolveLayerNamesThroughTheTable) {
  ASSERT_TRUE(Layers::Load(ProjectPhysicsFile()));
  ComponentRegistry registry;
  RegisterPhysicsComponents(registry);
  for (const char* t : {"Rigidbody", "BoxCollider", "SphereCollider", "CapsuleCollider", "MeshCollider"})
    EXPECT_TRUE(registry.Has(t)) << t;
  SceneLoader loader(registry);
  // The loader knows layer names only through this function, so it must be set before a scene is
  // built. Its -1 for an unknown name is what makes the second scene below fail.
  loader.SetLayerResolver(Layers::NameToIndex);
  World world;
  std::string e;
  ASSERT_TRUE(loader
                  .BuildScene(world, SceneSource::Text("scenes/T.json", R"({"objects": [
      {"name": "Cat", "tag": "Player", "layer": "Player", "components": [
        {"type": "Rigidbody", "Mass": 2.5, "Drag": 0.5, "AngularDrag": 0.1, "UseGravity": false,
         "IsKinematic": true, "DetectCollisions": false, "Constraints": 56},
        {"type": "CapsuleCollider", "Radius": 0.2, "Height": 0.7, "Direction": 2, "Center": [0, 0.2, 0], "IsTrigger": true},
        {"type": "MeshCollider", "Vertices": [[0,0,0],[1,0,0],[0,0,1]], "Triangles": [0, 2, 1], "Convex": true}]}]})"),
                              world.ActiveScene())
                  ->RunToEnd(&e))
      << e;
  GameObject* cat = world.ActiveScene().Find("Cat");
  EXPECT_EQ(cat->layer(), Layers::NameToIndex("Player"));
  auto* rb = cat->GetComponent<Rigidbody>();
  EXPECT_FLOAT_EQ(rb->mass(), 2.5f);
  EXPECT_FLOAT_EQ(rb->Drag, 0.5f);
  EXPECT_FLOAT_EQ(rb->AngularDrag, 0.1f);
  EXPECT_FALSE(rb->useGravity());
  EXPECT_TRUE(rb->isKinematic());
  EXPECT_FALSE(rb->detectCollisions());
  // The JSON gives the constraints as the plain number 56, which must come out as the named flag
  // set.
  EXPECT_EQ(rb->constraints(), RigidbodyConstraints::FreezeRotation);
  auto* cap = cat->GetComponent<CapsuleCollider>();
  EXPECT_FLOAT_EQ(cap->height(), 0.7f);
  EXPECT_EQ(cap->direction(), 2);
  EXPECT_EQ(cap->center(), (Vector3{0, 0.2f, 0}));
  EXPECT_TRUE(cap->isTrigger());
  auto* mesh = cat->GetComponent<MeshCollider>();
  EXPECT_EQ(mesh->vertices().size(), 3u);
  // The index order must survive loading, since swapping two corners would turn the triangle's
  // face round.
  EXPECT_EQ(mesh->triangles(), (std::vector<int>{0, 2, 1}));
  EXPECT_TRUE(mesh->convex());
  // An unknown layer name fails the whole build; the object is not quietly put on the default
  // layer.
  EXPECT_FALSE(loader
                   .BuildScene(world,
                               SceneSource::Text("scenes/U.json", R"({"objects": [{"name": "X", "layer": "Nope"}]})"),
                               world.ActiveScene())
                   ->RunToEnd(&e));
}

TEST(ColliderTriangles, ShapesTessellateClosedAndWoundOutwards) {
  World world;
  GameObject* go = world.CreateGameObject("Shapes");
  go->transform()->SetPosition({1, 2, 3});
  // The uneven scale and the shifted position show that the triangles come out in world space. No
  // PhysicsWorld is made, so the shapes must tessellate without one.
  go->transform()->SetLocalScale({2, 1, 1});
  auto* box = go->AddComponent<BoxCollider>();
  box->SetSize({1, 2, 3});
  auto* sphere = go->AddComponent<SphereCollider>();
  auto* capsule = go->AddComponent<CapsuleCollider>();
  capsule->SetDirection(0);
  // The element type is spelled out because the three pointers have different types and could not
  // be deduced as one list.
  for (Collider* c : std::initializer_list<Collider*>{box, sphere, capsule}) {
    SCOPED_TRACE(c->TypeName());
    // The lists are new for each collider because the call appends; reused ones would mix the
    // shapes and spoil the volume.
    std::vector<Vector3> v;
    std::vector<int> t;
    c->AppendWorldTriangles(v, t);
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(t.size() % 3, 0u);
    Vector3 centre = go->transform()->position();
    // Outward winding: every face normal points away from the centre, and
    // for a closed surface the signed volume is positive.
    double volume = 0;
    for (size_t i = 0; i < t.size(); i += 3) {
      Vector3 a = v[static_cast<size_t>(t[i])] - centre, b = v[static_cast<size_t>(t[i + 1])] - centre,
              d = v[static_cast<size_t>(t[i + 2])] - centre;
      // Each triangle forms a tetrahedron with the centre, and its signed volume is a . (b x d) /
      // 6, negative if the triangle is wound inwards. For the box, scaled to 2 x 2 x 3, each pair
      // of opposite faces adds 4, for example 2 * (6 * 1 / 3) for the x faces, so the sum is 12.
      volume += Vector3::Dot(a, Vector3::Cross(b, d)) / 6.0;
      // The face normal is compared with the direction from the centre to the triangle's middle.
      // The small negative tolerance lets rounding and triangles of almost no area pass.
      EXPECT_GE(Vector3::Dot(Vector3::Cross(b - a, d - a), (a + b + d) * (1.0f / 3.0f)), -1e-4f);
    }
    // Only the box has flat faces and so an exact volume to compare with; for the rounded shapes,
    // which flat triangles merely approximate, the sign is checked.
    if (c == box) {
      EXPECT_NEAR(volume, 2 * 1 * 2 * 3, 1e-3);
    }
    EXPECT_GT(volume, 0);
  }
}

}  // namespace
}  // namespace zbtest
