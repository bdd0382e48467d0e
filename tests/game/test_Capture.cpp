// Transparent screenshots: the two-pass colour and alpha rule, the file
// name, what a capture leaves behind on the camera, and failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/Clock.h"
#include "engine/platform/Display.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Picture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "game/tools/CaptureScreenshot.h"
#include "game/tools/TriggerCapture.h"

using namespace zb;
using namespace zb::game;
namespace fs = std::filesystem;

namespace {

struct PixelCase {
  const char* what;
  Color overBlack, overWhite;
  Color expected;
};

class TwoPassPixel : public ::testing::TestWithParam<PixelCase> {};

void ExpectColorNear(const Color& a, const Color& b, float tol, const char* what) {
  EXPECT_NEAR(a.r, b.r, tol) << what;
  EXPECT_NEAR(a.g, b.g, tol) << what;
  EXPECT_NEAR(a.b, b.b, tol) << what;
  EXPECT_NEAR(a.a, b.a, tol) << what;
}

}  // namespace

TEST_P(TwoPassPixel, RecoversCoverageAndColour) {
  const PixelCase& c = GetParam();
  // The passes differ only where the background shows through, so alpha is 1 minus (white -
  // black), and colour is the black pass divided by alpha. For the half edge, 0.9 - 0.4 = 0.5
  // gives alpha 0.5, and 0.4 / 0.5 = 0.8 for red. The tolerance takes up float rounding.
  ExpectColorNear(CaptureScreenshot::CombinePixel(c.overBlack, c.overWhite), c.expected, 1e-5f, c.what);
}

// The two ends of the range matter most. Background differs by 1, so alpha is 0 and the colour
// must be plain zero instead of a division by zero. Opaque differs by 0, so alpha is 1 and the
// colour passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoPassPixel,
    ::testing::Values(PixelCase{"background", {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
                      PixelCase{"opaque", {0.9f, 0.3f, 0.2f, 1}, {0.9f, 0.3f, 0.2f, 1}, {0.9f, 0.3f, 0.2f, 1}},
                      // Half coverage of (0.8, 0.4, 0.2): c*a over black, c*a + (1 - a) over white.
                      PixelCase{"half edge", {0.4f, 0.2f, 0.1f, 1}, {0.9f, 0.7f, 0.6f, 1}, {0.8f, 0.4f, 0.2f, 0.5f}},
                      PixelCase{"quarter edge of white", {0.25f, 0.25f, 0.25f, 1}, {1, 1, 1, 1}, {1, 1, 1, 0.25f}}));

TEST(CaptureFileName, LocalTimeToTheMillisecond) {
  // A tick is 100 ns, so 10'000 ticks make a millisecond and this adds 42 ms, which the name pads
  // to 042.
  const int64_t t = Clock::TicksFromCivil(2026, 6, 21, 16, 5, 9) + 42 * 10'000;
  EXPECT_EQ(CaptureScreenshot::FilePathFor(t), "Screenshots/capture_2026-06-21_16-05-09-042.png");
  // One tick short of a full second. The milliseconds must be cut to 999; rounding up would carry
  // this leap day's last second into 1 March.
  EXPECT_EQ(CaptureScreenshot::FilePathFor(Clock::TicksFromCivil(2024, 2, 29, 23, 59, 59) + 9'999'999),
            "Screenshots/capture_2024-02-29_23-59-59-999.png");
  EXPECT_EQ(CaptureScreenshot::FilePathFor(Clock::TicksFromCivil(2000, 1, 1)),
            "Screenshots/capture_2000-01-01_00-00-00-000.png");
  // Tick 0 is the first day of year 1, so the year needs padding to four digits.
  EXPECT_EQ(CaptureScreenshot::FilePathFor(0), "Screenshots/capture_0001-01-01_00-00-00-000.png");
}

namespace {

/// A headless world with the null renderer (clears fill render textures),
/// run inside a fresh working folder.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldCwd = fs::current_path();
    // The process id and the test name keep test runs that go on at the same time out of each
    // other's folders.
    m_dir = fs::temp_directory_path() / ("zb_capture_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The captures are written to relative paths, so the working folder decides where they land.
    // The old one is saved above because it belongs to the whole process.
    fs::current_path(m_dir);
    // File names come from the clock, so it is pinned to a whole second; the trigger test counts
    // on the resulting "-000" ending.
    Clock::SetFixed(Clock::TicksFromCivil(2026, 6, 21, 16, 5, 9));
    Display::SetHeadlessSize(64, 36);
    renderer = std::make_unique<Renderer>(world, nullptr);
    GameObject* camObj = world.CreateGameObject("Main Camera");
    camObj->tag = "MainCamera";
    cam = camObj->AddComponent<Camera>();
    // A clear mode and background unlike those the passes use, so that the checks afterwards can
    // tell a restored value from one left behind.
    cam->ClearMode = static_cast<int>(CameraClear::Sky);
    cam->BackgroundColor = {0.2f, 0.3f, 0.4f, 1};
  }
  void TearDown() override {
    // The clock, display size and working folder are global, so each is put back for the next
    // test. The folder is left before it is deleted, since some platforms refuse to remove the
    // current one.
    renderer.reset();
    Clock::ClearOverride();
    Display::SetHeadlessSize(1280, 720);
    fs::current_path(m_oldCwd);
    fs::remove_all(m_dir);
  }
  static std::unique_ptr<Picture> ReadPng(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // cannot be opened yields no bytes.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Picture::DecodePng(bytes);
  }
  // Holds after success and failure alike. The background colour is not checked here because a
  // capture leaves it changed, which the tests check on their own.
  void ExpectCameraRestored() {
    EXPECT_EQ(cam->targetTexture, nullptr);
    EXPECT_EQ(cam->ClearMode, static_cast<int>(CameraClear::Sky));
    EXPECT_EQ(RenderTexture::Active(), nullptr);
    EXPECT_EQ(RenderTexture::TemporaryCount(), 0) << "the temporary texture went back";
  }

  // Declared before the renderer, which is built on it, so that it is destroyed after it.
  World world;
  std::unique_ptr<Renderer> renderer;
  Camera* cam = nullptr;

 private:
  fs::path m_oldCwd, m_dir;
};

}  // namespace

TEST_F(CaptureTest, TwoPassOfAnEmptyViewIsFullyTransparentAndTheCameraIsRestored) {
  fs::create_directory("Screenshots");
  // With nothing to draw, the passes return pure black and pure white, the "background" case
  // above, so every pixel must decode to zero in all four channels.
  ASSERT_TRUE(CaptureScreenshot::CaptureTransparentScreenshot(cam, 16, 8, "Screenshots/a.png"));
  auto pic = ReadPng("Screenshots/a.png");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 16);
  EXPECT_EQ(pic->Height(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(pic->GetPixel(x, y), (Color{0, 0, 0, 0})) << x << "," << y;
  ExpectCameraRestored();
  EXPECT_EQ(cam->BackgroundColor, (Color{1, 1, 1, 1})) << "the last pass's background stays";
}

TEST_F(CaptureTest, SimpleCaptureKeepsTheRenderedAlphaAndLeavesTransparentBlack) {
  fs::create_directory("Screenshots");
  ASSERT_TRUE(CaptureScreenshot::SimpleCaptureTransparentScreenshot(cam, 8, 8, "Screenshots/b.png"));
  auto pic = ReadPng("Screenshots/b.png");
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetPixel(3, 3), (Color{0, 0, 0, 0}));
  ExpectCameraRestored();
  EXPECT_EQ(cam->BackgroundColor, (Color{0, 0, 0, 0}));
}

TEST_F(CaptureTest, AnUnwritableFileIsLoggedOnceAndTheCameraIsStillRestored) {
  // No "Screenshots" folder here.
  LogCapture log;
  // The capture does not create the missing folder. The failure must show as false and one error
  // naming the path, with the temporary texture still returned.
  EXPECT_FALSE(CaptureScreenshot::CaptureTransparentScreenshot(cam, 8, 8, "Screenshots/c.png"));
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains("Screenshots/c.png", LogLevel::Error));
  EXPECT_FALSE(fs::exists("Screenshots/c.png"));
  ExpectCameraRestored();
}

TEST_F(CaptureTest, NoCameraOrABadSizeIsLoggedOnce) {
  LogCapture log;
  EXPECT_FALSE(CaptureScreenshot::CaptureTransparentScreenshot(nullptr, 8, 8, "x.png"));
  EXPECT_FALSE(CaptureScreenshot::SimpleCaptureTransparentScreenshot(cam, 0, 8, "y.png"));
  // Two bad calls, one error each. Neither may leave a temporary texture or a changed target
  // behind.
  EXPECT_EQ(log.Count(LogLevel::Error), 2u);
  ExpectCameraRestored();
}

TEST_F(CaptureTest, EnablingTheTriggerCapturesTheScreenSizeToATimestampedFile) {
  fs::create_directory("Screenshots");
  GameObject* tool = world.CreateDormant(world.ActiveScene(), "Capture");
  // Switched off before Awaken, so that waking the object does not already count as enabling the
  // trigger.
  tool->SetActive(false);
  auto* trigger = tool->AddComponent<TriggerCapture>();
  world.Awaken(tool);
  EXPECT_EQ(trigger->CaptureCount(), 0) << "an inactive trigger captures nothing";
  // The capture happens within this call: no frame is run before the file is looked for.
  tool->SetActive(true);
  const fs::path file = "Screenshots/capture_2026-06-21_16-05-09-000.png";
  ASSERT_TRUE(fs::exists(file));
  auto pic = ReadPng(file);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 64);
  EXPECT_EQ(pic->Height(), 36);
  // Again within the same millisecond: the same name, replaced.
  tool->SetActive(false);
  trigger->UseSimple = true;
  tool->SetActive(true);
  EXPECT_EQ(trigger->CaptureCount(), 2);
  // Two captures but one file, since the pinned clock gives both the same name, whichever capture
  // method is used.
  EXPECT_EQ(std::distance(fs::directory_iterator("Screenshots"), fs::directory_iterator{}), 1);
  ExpectCameraRestored();
}

TEST(CaptureGpu, AnOpaqueObjectGetsFullAlphaAndItsColourOverTransparentBackground) {
  // Lets the test run without a display, but keeps a driver already chosen in the environment.
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  World world;
  Window window;
  WindowOptions wo;
  wo.Width = 64;
  wo.Height = 64;
  wo.VSync = false;
  wo.Hidden = true;
  if (!window.Open(wo)) GTEST_SKIP() << "no GL context here";
  Renderer renderer(world, &window);
  GameObject* camObj = world.CreateGameObject("Main Camera");
  Camera* cam = camObj->AddComponent<Camera>();
  GameObject* cube = world.CreateGameObject("Cube");
  cube->transform()->SetPosition({0, 0, 3});
  cube->AddComponent<MeshFilter>()->Shape = "Box";
  auto* r = cube->AddComponent<MeshRenderer>();
  r->Colors = {Color{0.9f, 0.2f, 0.1f, 1}};
  // Unlit, so the colour checked below does not depend on any light.
  r->Shading = "Unlit";
  const fs::path out = fs::temp_directory_path() / ("zb_capture_gpu_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(CaptureScreenshot::CaptureTransparentScreenshot(cam, 32, 32, out.string()));
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto pic = Picture::DecodePng(bytes);
  // Removed before the checks, so that a failing one does not leave the file in the temp folder.
  fs::remove(out);
  ASSERT_NE(pic, nullptr);
  const Color centre = pic->GetPixel(16, 16);
  // Allows one and a half steps of an 8-bit channel. The colour bounds below are looser: they only
  // ask for a clearly red centre.
  EXPECT_NEAR(centre.a, 1.0f, 1.5f / 255);
  EXPECT_GT(centre.r, 0.6f);
  EXPECT_LT(centre.g, 0.4f);
  EXPECT_EQ(pic->GetPixel(1, 1), (Color{0, 0, 0, 0})) << "the background is transparent black";
}
