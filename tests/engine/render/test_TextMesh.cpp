// World text (name tags, bubbles) goes through the shaper: every script the
// font chain covers draws with real glyphs, Arabic joined and right to left,
// and the quads sample their own rasters the right way up.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/World.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture.h"
#include "engine/text/TextShaper.h"
#include "tests/engine/text/TestFonts.h"

namespace zb {
namespace {

class WorldText : public WithShippedFonts {
 protected:
  TextMesh text;
};

constexpr uint16_t kMainFace = 0, kArabicFace = 1;

TEST_F(WorldText, NicknamesOfEveryScriptDrawWithRealGlyphs) {
  struct Case {
    const char* name;
    const char* text;
    uint16_t face;  ///< the face every letter must come from
  };
  const Case cases[] = {
      {"latin", "Whiskers", kMainFace},
      {"cyrillic", "Мурзик", kMainFace},
      {"arabic", "قطة مشمش", kArabicFace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text.Text = c.text;
    const std::vector<ShapedGlyph>& glyphs = text.Glyphs();
    ASSERT_FALSE(glyphs.empty());
    for (const ShapedGlyph& g : glyphs) {
      EXPECT_NE(g.glyph, 0u) << "a missing-glyph box";
      if (g.font != c.face) {
        EXPECT_EQ(g.font, kMainFace) << "only spaces may come from another face";
      }
    }
    EXPECT_TRUE(std::any_of(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) { return g.font == c.face; }));
    ASSERT_TRUE(text.GetMesh());
    EXPECT_GT(text.BlockSize().x, 0.0f);
  }
}

TEST_F(WorldText, ArabicJoinsAndReadsRightToLeft) {
  // "بيت": joined, beh takes its initial form and, read right to left, is the
  // rightmost glyph; drawn letter by letter it would be its isolated form on the left.
  const std::u32string word = U"\u0628\u064A\u062A";
  text.Text = "\u0628\u064A\u062A";
  const std::vector<ShapedGlyph>& glyphs = text.Glyphs();
  ASSERT_EQ(glyphs.size(), 3u);
  ShapedRun shaped = TextShaper::Shape(word, 64, false, true);
  ASSERT_EQ(shaped.glyphs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(glyphs[i].glyph, shaped.glyphs[i].glyph) << i;
  const uint32_t isolatedBeh = TextShaper::Shape(U"\u0628", 64, false, true).glyphs.at(0).glyph;
  EXPECT_NE(glyphs.back().glyph, isolatedBeh) << "beh is not joined";
  EXPECT_EQ(std::count_if(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) { return g.glyph == isolatedBeh; }),
            0);
}

TEST_F(WorldText, RightToLeftLineOfALeftAlignedBlockEndsAtTheRight) {
  text.Text = "A much longer latin line\n\u0628\u064A\u062A";
  text.Alignment = static_cast<int>(TextAlignment::Left);
  text.Anchor = static_cast<int>(TextAnchor::UpperLeft);
  text.Outline = 0;
  const std::shared_ptr<Mesh>& mesh = text.GetMesh();
  ASSERT_TRUE(mesh);
  const float blockW = text.BlockSize().x;
  // The Arabic line is the lower one: its quads lie below every quad of the first line's baseline.
  const auto& pos = mesh->Data().positions;
  float lowest = 0;
  for (const Vector3& p : pos) lowest = std::min(lowest, p.y);
  float arabicMinX = blockW, arabicMaxX = 0;
  for (size_t q = 0; q + 3 < pos.size(); q += 4)
    if (pos[q].y < lowest + 0.5f * text.CharacterSize) {
      arabicMinX = std::min(arabicMinX, pos[q].x);
      arabicMaxX = std::max(arabicMaxX, pos[q + 1].x);
    }
  EXPECT_GT(arabicMinX, blockW * 0.5f) << "the right-to-left line starts at the left";
  EXPECT_NEAR(arabicMaxX, blockW, text.CharacterSize * 0.2f);
}

TEST_F(WorldText, QuadsSampleTheirRasterTheRightWayUp) {
  // 'T' has its bar at the top: the texels under the quad's top edge are lit,
  // those under its bottom edge nearly all dark.
  text.Text = "T";
  text.Outline = 0;
  const std::shared_ptr<Mesh>& mesh = text.GetMesh();
  ASSERT_TRUE(mesh);
  const Texture& tex = *text.GetMaterial().Texture;
  const auto& uv = mesh->Data().uvs;
  ASSERT_EQ(uv.size(), 4u);
  auto rowCoverage = [&](float v, float u0, float u1) {
    int y = std::clamp(static_cast<int>(v * static_cast<float>(tex.Height())), 0, tex.Height() - 1);
    int sum = 0;
    for (int x = static_cast<int>(u0 * static_cast<float>(tex.Width()));
         x < static_cast<int>(u1 * static_cast<float>(tex.Width())); ++x)
      sum += tex.Pixels()[static_cast<size_t>(y) * static_cast<size_t>(tex.Width()) + static_cast<size_t>(x)];
    return sum;
  };
  // Corners 0,1 are the bottom edge, 2,3 the top; step one texel inside.
  const float texel = 1.0f / static_cast<float>(tex.Height());
  const float vTop = uv[3].y + (uv[0].y > uv[3].y ? texel : -texel);
  const float vBottom = uv[0].y + (uv[0].y > uv[3].y ? -texel : texel);
  EXPECT_GT(rowCoverage(vTop, uv[0].x, uv[1].x), 4 * rowCoverage(vBottom, uv[0].x, uv[1].x));
}

TEST_F(WorldText, RebuildsWhenTheAtlasStartsOver) {
  // Kept texture coordinates would point at whatever is drawn there next.
  text.Text = "Whiskers";
  std::shared_ptr<Mesh> before = text.GetMesh();
  ASSERT_TRUE(before);
  EXPECT_EQ(text.GetMesh(), before) << "unchanged text keeps its mesh";
  GlyphAtlases::Current().InWorld.Reset();
  EXPECT_NE(text.GetMesh(), before);

  // Other faces in the chain: glyph ids may name other glyphs now.
  before = text.GetMesh();
  TextShaper::ClearFonts();
  ASSERT_TRUE(TextShaper::AddFont(FontPath("DejaVuSans-Bold.ttf"), false));
  std::shared_ptr<Mesh> after = text.GetMesh();
  EXPECT_NE(after, before);
  EXPECT_EQ(text.GetMesh(), after) << "settles after one rebuild";
}

TEST_F(WorldText, EachWorldHasItsOwnAtlasAndTakesItAlong) {
  text.Text = "Whiskers";
  std::weak_ptr<Texture> firstTexture;
  std::shared_ptr<Mesh> firstMesh;
  {
    World world;
    EXPECT_EQ(world.Service<GlyphAtlases>(), &GlyphAtlases::Current());
    firstMesh = text.GetMesh();
    ASSERT_TRUE(firstMesh);
    firstTexture = text.GetMaterial().Texture;
    ASSERT_FALSE(firstTexture.expired());
  }
  EXPECT_TRUE(firstTexture.expired()) << "a destroyed world leaves no glyph texture behind";

  // The next world starts with empty atlases: text built against the last
  // one's texture coordinates must build again.
  World second;
  std::shared_ptr<Mesh> again = text.GetMesh();
  ASSERT_TRUE(again);
  EXPECT_NE(again, firstMesh);
  EXPECT_EQ(text.GetMesh(), again) << "settles in the new world";
  EXPECT_EQ(text.GetMaterial().Texture, GlyphAtlases::Of(second).InWorld.SharedTexture());
}

}  // namespace
}  // namespace zb
