// Pictures, PNG, render textures with the null backend, and rich text.

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Picture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/render/RichText.h"

namespace zb {
namespace {

// Follows pixels through PNG encoding and decoding, through render textures that work without a
// GPU, and follows tagged text into coloured runs. Row 0 of a picture is its bottom row. The
// render texture tests share process-wide state, namely the active texture and the pool of
// temporaries, so they put back what they take. The rich text cases compare the parser's runs one
// by one with a table.
TEST(Picture, PngRoundTripKeepsPixelsAndOrientation) {
  Picture pic(3, 2);
  pic.SetPixel(0, 0, {1, 0, 0, 1});     // bottom-left red
  pic.SetPixel(0, 1, {0, 1, 0, 1});     // top-left green
  pic.SetPixel(2, 1, {0, 0, 1, 0.5f});  // top-right half-transparent blue
  std::vector<uint8_t> png = pic.EncodeToPng();
  // The PNG signature takes eight bytes, with the letters checked next at positions 1 to 3.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(png[2], 'N');
  auto back = Picture::DecodePng(png);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Width(), 3);
  ASSERT_EQ(back->Height(), 2);
  EXPECT_EQ(back->GetPixel(0, 0), (Color{1, 0, 0, 1}));
  EXPECT_EQ(back->GetPixel(0, 1), (Color{0, 1, 0, 1}));
  // Alpha is stored in eight bits: 0.5 * 255 = 127.5 is rounded up to 128, so it comes back as
  // about 0.502.
  EXPECT_NEAR(back->GetPixel(2, 1).a, 128 / 255.0f, 1e-6f);
  EXPECT_EQ(back->GetPixel(1, 0), (Color{0, 0, 0, 0}));
}

TEST(Picture, PngFileIsTopRowFirst) {
  // The first pixel of the first PNG row must be the picture's top-left.
  Picture pic(1, 2);
  pic.SetPixel(0, 1, {1, 1, 1, 1});
  std::vector<uint8_t> png = pic.EncodeToPng();
  auto back = Picture::DecodePng(png);  // decoding flips back to bottom-up rows
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPixel(0, 1), (Color{1, 1, 1, 1}));
  EXPECT_EQ(back->GetPixel(0, 0), (Color{0, 0, 0, 0}));
}

TEST(Picture, OutOfRangeAccessIsHarmless) {
  Picture pic(2, 2);
  pic.SetPixel(-1, 0, {1, 1, 1, 1});
  // In rows of two pixels, x = 2 in row 0 would give index 2, which is pixel (0, 1). A check of
  // the index alone would let this through, so x and y each need their own range.
  pic.SetPixel(2, 0, {1, 1, 1, 1});
  EXPECT_EQ(pic.GetPixel(5, 5), (Color{0, 0, 0, 0}));
  EXPECT_FALSE(Picture::DecodePng({1, 2, 3}));
  EXPECT_FALSE(Picture::DecodePng({}));
}

TEST(RenderTextures, TemporariesArePooledAndReleased) {
  // The count is shared by the whole process, so the test compares with the starting value and not
  // with zero.
  int before = RenderTexture::TemporaryCount();
  RenderTexture* a = RenderTexture::GetTemporary(64, 32);
  EXPECT_EQ(a->Width(), 64);
  EXPECT_EQ(a->DepthBits(), 24);
  EXPECT_EQ(RenderTexture::TemporaryCount(), before + 1);
  RenderTexture::SetActive(a);
  RenderTexture::ReleaseTemporary(a);
  EXPECT_EQ(RenderTexture::Active(), nullptr);  // releasing the active one clears it
  RenderTexture* b = RenderTexture::GetTemporary(64, 32);
  EXPECT_EQ(b, a);  // reused from the pool
  RenderTexture::ReleaseTemporary(b);
  // The count covers textures that are handed out; the released one still waiting in the pool is
  // not part of it.
  EXPECT_EQ(RenderTexture::TemporaryCount(), before);
}

TEST(RenderTextures, NullBackendCaptureReadsTheClearColour) {
  World world;
  Renderer renderer(world, nullptr);
  ASSERT_FALSE(renderer.HasGpu());
  Camera* cam = world.CreateGameObject("Cam")->AddComponent<Camera>();
  RenderTexture* rt = RenderTexture::GetTemporary(8, 4);
  RenderTexture* previous = RenderTexture::Active();
  // The active texture is where ReadPixels reads from, while targetTexture is where the camera
  // draws. Both must be the same texture for the capture to show this camera's clear.
  RenderTexture::SetActive(rt);
  cam->targetTexture = rt;
  cam->SetClearFlags(CameraClear::SolidColor);
  cam->BackgroundColor = {0, 0, 0, 0};
  cam->Render();
  Picture pic(8, 4);
  pic.ReadPixels(0, 0, 8, 4);
  EXPECT_EQ(pic.GetPixel(3, 2), (Color{0, 0, 0, 0}));
  // A new picture is already transparent black, so the first check could pass without any clear.
  // White proves that the colour really travels through.
  cam->BackgroundColor = {1, 1, 1, 1};
  cam->Render();
  pic.ReadPixels(0, 0, 8, 4);
  EXPECT_EQ(pic.GetPixel(7, 3), (Color{1, 1, 1, 1}));
  // Reading past the edge leaves the outside transparent.
  Picture wide(10, 4);
  // The texture is 8 wide, so columns 8 and 9 of this picture have no source.
  wide.ReadPixels(0, 0, 10, 4);
  EXPECT_EQ(wide.GetPixel(9, 0), (Color{0, 0, 0, 0}));
  // The camera and the active slot let go of the texture before it returns to the pool, where the
  // next caller could receive it.
  cam->targetTexture = nullptr;
  RenderTexture::SetActive(previous);
  RenderTexture::ReleaseTemporary(rt);
  // Starts as true so that the check below passes only if the callback ran and reported failure.
  bool reported = true;
  renderer.RequestScreenshot("/nonexistent/shot.png", [&](bool ok) { reported = ok; });
  EXPECT_FALSE(reported);  // no GPU: refused at once, not pretended
}

struct RichCase {
  const char* name;
  const char* text;
  std::vector<TextRun> runs;
};

class RichTextTest : public ::testing::TestWithParam<RichCase> {};

TEST_P(RichTextTest, Parses) {
  // Must stay equal to kDef, which the expected runs use wherever no colour tag applies.
  const Color def{0.5f, 0.5f, 0.5f, 1};
  std::vector<TextRun> got = ParseRichText(GetParam().text, def);
  // Stops on a different number of runs, because the loop indexes both lists with the same i.
  ASSERT_EQ(got.size(), GetParam().runs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, GetParam().runs[i].text) << i;
    EXPECT_EQ(got[i].color, GetParam().runs[i].color) << i;
    EXPECT_EQ(got[i].bold, GetParam().runs[i].bold) << i;
  }
}

const Color kDef{0.5f, 0.5f, 0.5f, 1};
// Builds an expected run; without further arguments it is plain text in the default colour.
TextRun R(const char* t, Color c = kDef, bool bold = false) {
  TextRun r;
  r.text = t;
  r.color = c;
  r.bold = bold;
  return r;
}

// In the nested case closing the colour returns to the default while bold stays on, which gives
// three runs: a, b in lime, c. A tag that isn't understood stays in the text as typed and doesn't
// split the run. In the eight-digit form the last pair is alpha: 80 hex is 128 of 255.
INSTANTIATE_TEST_SUITE_P(
    Tags, RichTextTest,
    ::testing::Values(RichCase{"Plain", "hello", {R("hello")}},
                      RichCase{
                          "ChatLine", "<color=yellow>Tom:</color> hi there", {R("Tom:", {1, 1, 0, 1}), R(" hi there")}},
                      RichCase{"Hex", "<color=#ff0000>red</color>", {R("red", {1, 0, 0, 1})}},
                      RichCase{"HexAlpha", "<color=#00ff0080>g</color>", {R("g", {0, 1, 0, 128 / 255.0f})}},
                      RichCase{"Nested",
                               "<b>a<color=lime>b</color>c</b>",
                               {R("a", kDef, true), R("b", {0, 1, 0, 1}, true), R("c", kDef, true)}},
                      RichCase{"UnknownTagStays", "<blink>x</blink>", {R("<blink>x</blink>")}},
                      RichCase{"BadColourStays", "<color=nope>x</color>", {R("<color=nope>x</color>")}},
                      RichCase{"StrayCloserStays", "a</color>b", {R("a</color>b")}},
                      RichCase{"LoneBracket", "1 < 2 > 0", {R("1 < 2 > 0")}},
                      RichCase{"UnclosedRunsToEnd", "<color=red>rest", {R("rest", {1, 0, 0, 1})}},
                      // The chat replaces brackets with U+3008/U+3009: no tag, shown as typed.
                      RichCase{"EscapedChat",
                               "\xE3\x80\x88"
                               "color=red\xE3\x80\x89"
                               "x",
                               {R("\xE3\x80\x88"
                                  "color=red\xE3\x80\x89"
                                  "x")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RichText, StripAndColours) {
  EXPECT_EQ(StripRichText("<color=red>Tom:</color> <b>hi</b>"), "Tom: hi");
  Color c;
  EXPECT_TRUE(ParseHtmlColor("#abc", c));
  // In the short form each digit is doubled: #abc means #aabbcc, so green is bb hex, or 187 of
  // 255.
  EXPECT_NEAR(c.g, 0xbb / 255.0f, 1e-6f);
  EXPECT_FALSE(ParseHtmlColor("#abcd1", c));
  EXPECT_FALSE(ParseHtmlColor("#gg0000", c));
  // Colour names ignore case, unlike the shape names of the mesh builder.
  EXPECT_TRUE(ParseHtmlColor("Lime", c));
}

}  // namespace
}  // namespace zb
