// Every text the game ships draws with real glyphs: each string of every
// string table and every label, field placeholder and list option of every
// scene and prefab is covered by the UI's font chain (main face plus
// fallbacks), so no letter or icon draws as a missing-glyph box.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "engine/text/TextShaper.h"
#include "engine/text/Utf8.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game::testing;
namespace fs = std::filesystem;

namespace {

struct Text {
  std::string where, text;
};

void CollectJson(const nlohmann::json& j, const std::string& where, std::vector<Text>& out) {
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      if ((k == "Text" || k == "Placeholder") && v.is_string())
        out.push_back({where + " " + k, v.get<std::string>()});
      else if (k == "Options" && v.is_array()) {
        for (auto& o : v)
          if (o.is_string()) out.push_back({where + " option", o.get<std::string>()});
      } else {
        CollectJson(v, where, out);
      }
    }
  } else if (j.is_array()) {
    for (auto& v : j) CollectJson(v, where, out);
  }
}

std::string Hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

class TextCoverage : public MenuFixture {};

}  // namespace

TEST_F(TextCoverage, EveryShippedTextHasItsGlyphs) {
  ASSERT_TRUE(TextShaper::HasFonts(false)) << "the UI loaded no font";
  std::vector<Text> texts;
  for (const auto& e : fs::directory_iterator(Assets() / "loc")) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(e.path().c_str())) << e.path();
    for (const pugi::xpath_node& x : doc.select_nodes("//*[@name]"))
      texts.push_back(
          {e.path().filename().string() + " " + x.node().attribute("name").value(), x.node().child_value()});
  }
  size_t tableTexts = texts.size();
  for (const char* dir : {"scenes", "prefabs"})
    for (const auto& e : fs::directory_iterator(Assets() / dir)) {
      if (e.path().extension() != ".json") continue;
      std::ifstream f(e.path());
      nlohmann::json j = nlohmann::json::parse(f, nullptr, false, true);  // generated files open with comments
      ASSERT_FALSE(j.is_discarded()) << e.path();
      CollectJson(j, e.path().filename().string(), texts);
    }
  ASSERT_GT(tableTexts, 100u);
  ASSERT_GT(texts.size(), tableTexts);
  for (const Text& t : texts) {
    std::u32string missing = TextShaper::MissingCodepoints(t.text);
    std::string list;
    for (char32_t c : missing) list += Hex(c) + " ";
    EXPECT_TRUE(missing.empty()) << t.where << ": \"" << t.text << "\" has no glyph for " << list;
  }
}

TEST(TextCoverageCheck, FindsAnIconNoFontHas) {
  // The check itself: an icon outside every face is reported.
  ASSERT_TRUE(TextShaper::AddFont(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/fonts/DejaVuSans.ttf", false) ||
              TextShaper::HasFonts(false));
  EXPECT_EQ(TextShaper::MissingCodepoints("Drive \xF0\x9F\x9A\x97"), U"\U0001F697");
}
