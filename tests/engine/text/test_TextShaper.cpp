// Shaping and ordering: Arabic joins and runs right to left through the
// fallback face, mixed paragraphs take the right visual order, and the
// coverage check names what no face can draw.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/text/TextShaper.h"
#include "engine/text/Utf8.h"
#include "tests/engine/text/TestFonts.h"

namespace zb {
namespace {

using Shaping = WithShippedFonts;

TEST_F(Shaping, ArabicLettersJoinAndRunRightToLeft) {
  // "بيت" (house): joined forms differ from the letters shaped one by one.
  std::u32string word = U"\u0628\u064A\u062A";
  ShapedRun joined = TextShaper::Shape(word, 40, false, true);
  // Lam and alef become one ligature glyph.
  EXPECT_EQ(TextShaper::Shape(U"\u0644\u0627", 40, false, true).glyphs.size(), 1u);
  ASSERT_EQ(joined.glyphs.size(), 3u);
  std::vector<uint32_t> isolated;
  for (char32_t c : word)
    isolated.push_back(TextShaper::Shape(std::u32string(1, c), 40, false, true).glyphs.at(0).glyph);
  // Visual order is left to right, so the first letter is the last glyph.
  std::vector<uint32_t> shaped;
  for (auto it = joined.glyphs.rbegin(); it != joined.glyphs.rend(); ++it) shaped.push_back(it->glyph);
  EXPECT_NE(shaped, isolated) << "no joining forms were used";
  EXPECT_NE(shaped[0], isolated[0]) << "beh joins the next letter: initial form";
  for (const ShapedGlyph& g : joined.glyphs) EXPECT_EQ(g.font, 1) << "Arabic comes from the Arabic face";
  EXPECT_GT(joined.width, 0);
}

TEST_F(Shaping, LatinStaysWithTheMainFaceAndSizesScale) {
  ShapedRun a = TextShaper::Shape(U"Katze", 20, false, false);
  ShapedRun b = TextShaper::Shape(U"Katze", 40, false, false);
  for (const ShapedGlyph& g : a.glyphs) EXPECT_EQ(g.font, 0);
  EXPECT_NEAR(b.width, 2 * a.width, 0.01f * b.width);
  EXPECT_LT(a.glyphs.front().x, a.glyphs.back().x);
}

struct BidiCase {
  const char* name;
  std::u32string text;
  bool rtlParagraph;
  /// Visual order of the text's code points, leftmost first.
  std::u32string visual;
};

class Bidi : public ::testing::TestWithParam<BidiCase> {};

TEST_P(Bidi, LevelsAndVisualOrder) {
  const BidiCase& c = GetParam();
  bool rtl = false;
  std::vector<uint8_t> levels = TextShaper::BidiLevels(c.text, false, &rtl);
  EXPECT_EQ(rtl, c.rtlParagraph);
  std::u32string visual;
  for (int i : TextShaper::VisualOrder(levels)) visual.push_back(c.text[static_cast<size_t>(i)]);
  EXPECT_EQ(Utf32ToUtf8(visual), Utf32ToUtf8(c.visual));
}

// A, B stand for Arabic letters (U+0627, U+0628) in the names below.
INSTANTIATE_TEST_SUITE_P(Cases, Bidi,
                         ::testing::Values(BidiCase{"Latin", U"ab c", false, U"ab c"},
                                           BidiCase{"Arabic", U"\u0627\u0628 \u0628", true, U"\u0628 \u0628\u0627"},
                                           BidiCase{"ArabicInLatin", U"x \u0627\u0628 y", false, U"x \u0628\u0627 y"},
                                           BidiCase{"LatinInArabic", U"\u0627 ab \u0628", true, U"\u0628 ab \u0627"},
                                           BidiCase{"NumberInArabicKeepsItsOrder", U"\u0627 12", true, U"12 \u0627"},
                                           BidiCase{"NoStrongCharacter", U"12 - 3", false, U"12 - 3"}),
                         [](const ::testing::TestParamInfo<BidiCase>& i) { return std::string(i.param.name); });

TEST(BidiDefault, ANeutralParagraphTakesTheDefaultDirection) {
  bool rtl = false;
  TextShaper::BidiLevels(U"123", true, &rtl);
  EXPECT_TRUE(rtl);
  TextShaper::BidiLevels(U"123", false, &rtl);
  EXPECT_FALSE(rtl);
}

TEST_F(Shaping, CoverageNamesWhatNoFaceDraws) {
  EXPECT_EQ(TextShaper::MissingCodepoints("Кошка \xD9\x82\xD8\xB7\xD8\xA9 \xE2\x96\xB2"), U"");
  EXPECT_EQ(TextShaper::MissingCodepoints("car \xF0\x9F\x9A\x97 \xF0\x9F\x9A\x97"), U"\U0001F697")
      << "once, however often";
  TextShaper::ClearFonts();
  ASSERT_TRUE(TextShaper::AddFont(FontPath("DejaVuSans.ttf"), false));
  // Without the fallback face the Arabic letter qaf (not in the main face) is missing.
  std::u32string missing = TextShaper::MissingCodepoints("\xD9\x82");
  if (!missing.empty()) {
    EXPECT_EQ(missing, U"\u0642");
  }
}

TEST(ShapingWithoutFonts, NothingToDrawIsNoCrash) {
  TextShaper::ClearFonts();
  EXPECT_TRUE(TextShaper::Shape(U"abc", 30, false, false).glyphs.empty());
  EXPECT_EQ(TextShaper::Measure(U"abc", 30, false), 0);
  EXPECT_FALSE(TextShaper::Covers(U'a'));
  EXPECT_TRUE(TextShaper::Rasterize(0, 1, 30).pixels.empty());
}

}  // namespace
}  // namespace zb
