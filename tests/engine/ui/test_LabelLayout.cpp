// How labels fit their rectangles: they shrink to stay on one line down to
// their minimum before wrapping, cut with an ellipsis at MaxLines, and
// right-to-left paragraphs start at the right. Checked on the glyph quads
// the UI frame hands to the renderer.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/platform/Display.h"
#include "engine/render/AssetPath.h"
#include "engine/text/TextShaper.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiSystem.h"

namespace zb {
namespace {

struct Box {
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;  // ImGui pixels, y down
  bool Empty() const { return x1 < x0; }
};

class LabelLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    Display::SetHeadlessSize(1920, 1080);
    canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();
  }
  Label* Make(const std::string& text, Vector2 pos, Vector2 size, int alignment = 4) {
    GameObject* go = world.CreateGameObject("L", canvas->transform());
    go->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, pos, size);
    Label* l = go->AddComponent<Label>();
    l->Text = text;
    l->FontSize = 44;
    l->Alignment = alignment;
    return l;
  }
  /// The bounds of everything drawn this frame.
  Box Drawn() {
    world.Frame(1 / 60.0f);
    Box b;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n)
      for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer) {
        b.x0 = std::min(b.x0, v.pos.x);
        b.x1 = std::max(b.x1, v.pos.x);
        b.y0 = std::min(b.y0, v.pos.y);
        b.y1 = std::max(b.y1, v.pos.y);
      }
    return b;
  }
  World world;
  UiSystem ui{world, nullptr};
  GameObject* canvas = nullptr;
};

TEST_F(LabelLayout, FontsLoaded) { ASSERT_TRUE(TextShaper::HasFonts(false)); }

struct FitCase {
  const char* name;
  const char* text;
  float width, height;
  float minSize;  ///< pixels, 0 = never shrinks
  bool wrap;
  float expectAtMost;  ///< fitted size / size
  float expectAtLeast;
};

class LabelFitSize : public LabelLayout, public ::testing::WithParamInterface<FitCase> {};

TEST_P(LabelFitSize, ShrinksOnlyAsFarAsItMay) {
  const FitCase& c = GetParam();
  LabelFit fit;
  fit.minSize = c.minSize;
  float s = UiPainter::FitLabelSize({0, 0, c.width, c.height}, c.text, 44, false, c.wrap, true, fit);
  EXPECT_LE(s / 44, c.expectAtMost + 1e-4f);
  EXPECT_GE(s / 44, c.expectAtLeast - 1e-4f);
  if (c.minSize > 0) {
    EXPECT_GE(s, c.minSize - 1e-3f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelFitSize,
    ::testing::Values(
        // Fits as it is: the full size.
        FitCase{"Fits", "Play", 400, 100, 30, true, 1, 1},
        // A little too wide: smaller, on one line, not below the minimum.
        FitCase{"RussianButtonShrinksOntoOneLine", "Свободная игра", 300, 100, 30, true, 0.999f, 30.0f / 44},
        FitCase{"GermanButtonShrinksOntoOneLine", "Personalisierte Werbung", 500, 100, 30, true, 0.999f, 30.0f / 44},
        // Far too wide for one line: wraps at full size when the lines fit.
        FitCase{"LongHintWrapsAtFullSize", "We ask once, to show you the right content, and never again after that.",
                500, 400, 30, true, 1, 1},
        // Wrapped lines too tall for the box: smaller, down to the minimum.
        FitCase{"TooTallShrinksToTheMinimum", "We ask once, to show you the right content, and never again after that.",
                500, 60, 30, true, 30.0f / 44, 30.0f / 44},
        FitCase{"NeverShrinksWithoutAMinimum", "Свободная игра", 300, 100, 0, true, 1, 1},
        FitCase{"OneLineLabelShrinksToItsMinimumAtMost", "Personalisierte Werbung", 100, 100, 30, false, 30.0f / 44,
                30.0f / 44}),
    [](const ::testing::TestParamInfo<FitCase>& i) { return std::string(i.param.name); });

TEST_F(LabelLayout, AShrunkButtonCaptionStaysOnOneLine) {
  Label* l = Make("Свободная игра", {100, 500}, {300, 100});
  l->Bold = true;
  Box b = Drawn();
  ASSERT_FALSE(b.Empty());
  EXPECT_LT(b.y1 - b.y0, 44 * 1.1f) << "one line, not two";
  EXPECT_GE(b.x0, 100 - 1);
  EXPECT_LE(b.x1, 400 + 1);
}

TEST_F(LabelLayout, RightToLeftParagraphsStartAtTheRight) {
  // Upper-left alignment: Latin hugs the left edge, Arabic the right one.
  Label* latin = Make("Play", {100, 500}, {800, 100}, 0);
  Box l = Drawn();
  latin->gameObject()->SetActive(false);
  Make("\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA8 \xD9\x88\xD8\xAD\xD8\xAF\xD9\x83", {100, 500}, {800, 100}, 0);  // "العب وحدك"
  Box a = Drawn();
  ASSERT_FALSE(l.Empty());
  ASSERT_FALSE(a.Empty());
  EXPECT_LT(l.x0, 100 + 10);
  EXPECT_GT(a.x1, 900 - 10);
  EXPECT_GT(a.x0, 500) << "the Arabic line is right-aligned, not spread over the box";
}

TEST_F(LabelLayout, MaxLinesCutsWithAnEllipsis) {
  const std::string text = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  Label* all = Make(text, {100, 200}, {400, 700}, 0);
  all->MinFontSize = 0;
  Box full = Drawn();
  all->MaxLines = 2;
  Box cut = Drawn();
  ASSERT_FALSE(full.Empty());
  ASSERT_FALSE(cut.Empty());
  EXPECT_GT(full.y1 - full.y0, 3 * 44) << "the text needs more than two lines";
  EXPECT_LT(cut.y1 - cut.y0, 2 * 44 * 1.15f + 10);
  EXPECT_LE(cut.x1, 500 + 1);
}

TEST_F(LabelLayout, AWordLongerThanTheLineBreaksInside) {
  Label* l = Make(std::string(120, 'w'), {100, 200}, {400, 800}, 0);
  l->MinFontSize = 0;
  Box b = Drawn();
  ASSERT_FALSE(b.Empty());
  EXPECT_LE(b.x1, 500 + 1);
  EXPECT_GT(b.y1 - b.y0, 2 * 44);
}

}  // namespace
}  // namespace zb

namespace zb {
namespace {

/// An assets folder whose shipped fonts are damaged in the given ways.
class DamagedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("zembrolt-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    Display::SetHeadlessSize(1280, 720);
  }
  void TearDown() override {
    AssetPaths::SetOverride({});
    TextShaper::ClearFonts();
    std::filesystem::remove_all(dir);
  }
  void Write(const char* file, const std::string& bytes) {
    std::ofstream(dir / "fonts" / file, std::ios::binary) << bytes;
  }
  std::filesystem::path dir;
};

TEST_F(DamagedFonts, TheUiStartsWithTheNextUsableFontAndSaysWhich) {
  std::ifstream good(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/fonts/DejaVuSans.ttf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
  Write("DejaVuSans.ttf", bytes.substr(0, bytes.size() / 3));  // cut short
  Write("DejaVuSans-Bold.ttf", std::string(5000, '\0'));       // zero bytes
  Write("NotoSansArabic-Regular.ttf", "");
  AssetPaths::SetOverride(dir);
  TextShaper::ClearFonts();
  LogCapture log;
  World world;
  {
    UiSystem ui(world, nullptr);
    GameObject* canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();
    GameObject* go = world.CreateGameObject("L", canvas->transform());
    go->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {10, 10}, {400, 100});
    go->AddComponent<Label>()->Text = "Still readable";
    world.Frame(1 / 60.0f);
    EXPECT_TRUE(log.Contains("DejaVuSans.ttf\" is unusable", LogLevel::Warning));
    EXPECT_TRUE(log.Contains("DejaVuSans-Bold.ttf\" is unusable", LogLevel::Warning));
    for (const LogLine& l : log.Lines()) {
      if (l.level >= LogLevel::Warning) {
        EXPECT_NE(l.text.find("using the next font"), std::string::npos) << l.text;
      }
    }
    bool systemCopy = !SystemFontPath(false).empty();
    EXPECT_EQ(TextShaper::HasFonts(false), systemCopy) << "the system's copy stands in where there is one";
  }
  // Nothing usable at all: no text, one error line, still no crash.
  TextShaper::ClearFonts();
  AssetPaths::SetOverride(dir);
  log.Clear();
  {
    UiSystem ui(world, nullptr);
    world.Frame(1 / 60.0f);
  }
  if (SystemFontPath(false).empty()) {
    EXPECT_TRUE(log.Contains("no usable font", LogLevel::Error));
  }
}

}  // namespace
}  // namespace zb
