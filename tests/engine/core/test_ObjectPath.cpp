// Object paths: one grammar for code lookups and data files.
#include <gtest/gtest.h>

#include "engine/core/ObjectPath.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"

using namespace zb;

// Checks that path text splits on slashes into parts, that malformed text is refused, and that
// scene and transform lookups keep to the same grammar. The parser is tried alone on a table of
// texts; then a three-deep chain of objects is built and searched from the scene and from its
// root's transform.
TEST(ObjectPath, PartsSelfAndInvalidPaths) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<std::string_view> parts;
  };
  const Case cases[] = {
      {"Canvas/Menu/Start", true, {"Canvas", "Menu", "Start"}},
      {"Body", true, {"Body"}},
      {"", true, {}},
      {".", true, {}},
      {"a//b", false, {}},
      {"/a", false, {}},
      {"a/", false, {}},
      {"/", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = ObjectPath::Parse(c.text);
    ASSERT_EQ(p.has_value(), c.valid);
    // A refused text has no value to dereference, so its parts are not compared.
    if (!p) continue;
    EXPECT_EQ(p->Parts(), c.parts);
    EXPECT_EQ(p->IsSelf(), c.parts.empty());
  }
}

TEST(ObjectPath, SceneAndTransformLookupsFollowIt) {
  World world;
  Scene& s = world.ActiveScene();
  GameObject* canvas = world.CreateDormant(s, "Canvas");
  GameObject* menu = world.CreateDormant(s, "Menu", canvas->transform());
  GameObject* start = world.CreateDormant(s, "Start", menu->transform());
  world.Awaken(canvas);

  EXPECT_EQ(s.Find("Canvas/Menu/Start"), start);
  EXPECT_EQ(s.Find("Canvas"), canvas);
  EXPECT_EQ(canvas->transform()->Find("Menu/Start"), start->transform());
  // Menu exists but is not a root, and a scene path has to start at one.
  for (const char* bad : {"", ".", "Canvas/", "Canvas//Menu", "/Canvas", "Canvas/Nope", "Menu"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s.Find(bad), nullptr);
  }
  // Empty and dot parse as the object itself, yet Find answers null for them, not the transform it
  // was called on.
  for (const char* bad : {"", ".", "Menu/", "/Menu", "Menu//Start"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(canvas->transform()->Find(bad), nullptr);
  }
}
