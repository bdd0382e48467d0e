// Finding the assets folder and reading asset files without leaving it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DataTestSupport.h"
#include "engine/data/AssetPaths.h"

using namespace zb;
using namespace zbtest;

// Checks that asset names are screened as text before a file is opened, that reads stay under the
// given root, and in what order the root folder is chosen. The name checks need no disk; the other
// tests write small files into TempAssets folders. The override and the ZEMBROLT_ASSETS variable
// are shared by the whole process, so the last test changes them step by step and puts the
// variable back at the end.
TEST(AssetPaths, SafeRelativeNames) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"scenes/Menu.json", true},
      {"build.json", true},
      {"a/b/c.json", true},
      {"..json", true},
      {"", false},
      {"/etc/passwd", false},
      {"../secret", false},
      {"scenes/../../x", false},
      {"scenes/..", false},
      {"./build.json", false},
      {"scenes//x", false},
      {"scenes/", false},
      {"scenes\\..\\x", false},
      {"a\nb", false},
      {"a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AssetPaths::IsSafeRelative(c.path), c.safe) << c.path;
  // The explicit length of 3 keeps the null byte inside the view; built from the pointer alone,
  // the view would end after "a" and the null would not be tested.
  EXPECT_FALSE(AssetPaths::IsSafeRelative(std::string_view("a\0b", 3)));
  // Quote puts a backslash before quotes and backslashes and writes control bytes as two hex
  // digits, so a newline becomes \x0a.
  EXPECT_EQ(AssetPaths::Quote("a\"b\\c\n\x7f"), "\"a\\\"b\\\\c\\x0a\\x7f\"");
}

TEST(AssetPaths, ReadTextStaysInsideTheRoot) {
  TempAssets assets;
  assets.Write("scenes/A.json", "{}");
  std::filesystem::create_directories(assets.root.parent_path());
  std::string out, e;
  ASSERT_TRUE(AssetPaths::ReadText(assets.root, "scenes/A.json", out, e)) << e;
  EXPECT_EQ(out, "{}");
  // This path leads back to the real file, because it goes up one level and enters again by the
  // root's own folder name. It must still fail: the ".." is refused, wherever the path ends.
  EXPECT_FALSE(AssetPaths::ReadText(assets.root, "../" + assets.root.filename().string() + "/scenes/A.json", out, e));
  EXPECT_NE(e.find("unsafe asset path"), std::string::npos);
  EXPECT_FALSE(AssetPaths::ReadText(assets.root, (assets.root / "scenes/A.json").string(), out, e));
  EXPECT_FALSE(AssetPaths::ReadText(assets.root, "scenes/B.json", out, e));
  EXPECT_NE(e.find("no such file"), std::string::npos);
  EXPECT_FALSE(AssetPaths::ReadText(assets.root, "scenes", out, e));  // a folder
}

TEST(AssetPaths, OverrideThenEnvironmentThenBesideTheExecutableOrSource) {
  TempAssets a, b;
  const char* old = std::getenv("ZEMBROLT_ASSETS");
  // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer that
  // getenv returned.
  std::string saved = old ? old : "";
  setenv("ZEMBROLT_ASSETS", b.root.c_str(), 1);
  AssetPaths::SetOverride(a.root);
  EXPECT_EQ(AssetPaths::Root(), a.root);
  AssetPaths::SetOverride({});
  EXPECT_EQ(AssetPaths::Root(), b.root);
  // A variable naming no folder is skipped.
  setenv("ZEMBROLT_ASSETS", (b.root / "nope").c_str(), 1);
  AssetPaths::Refresh();
  unsetenv("ZEMBROLT_ASSETS");
  AssetPaths::Refresh();
  // The test binary sits in the build tree, whose ancestors hold no assets/
  // unless it is the source tree; either way the project's folder is found.
  std::filesystem::path found = AssetPaths::Root();
  EXPECT_TRUE(std::filesystem::exists(found / "build.json")) << found;
  if (old) setenv("ZEMBROLT_ASSETS", saved.c_str(), 1);
  AssetPaths::Refresh();
}
