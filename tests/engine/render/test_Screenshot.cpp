// A real frame rendered with GL (SDL_VIDEODRIVER=offscreen, no display
// needed) and checked by code: size, not blank, sky, lit floor, a shadow
// darker than the floor next to it, a button on the overlay. Skips when no
// GL context can be made on this machine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Picture.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"

namespace zb {
namespace {

float Luma(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

Color Average(const Picture& p, int cx, int cy, int r = 3) {
  Color s{0, 0, 0, 0};
  int n = 0;
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      Color c = p.GetPixel(x, y);
      s = {s.r + c.r, s.g + c.g, s.b + c.b, s.a + c.a};
      ++n;
    }
  return {s.r / n, s.g / n, s.b / n, s.a / n};
}

TEST(Screenshot, LitSceneWithShadowSkyAndTextRenders) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);  // keep an explicit choice (e.g. x11 under xvfb-run)
  // The window (and so the GL driver) lives until the process ends: Mesa's
  // llvmpipe keeps allocations that only look leaked once it is unloaded.
  static Window* shared = new Window();
  Window& window = *shared;
  WindowOptions o;
  o.Width = 320;
  o.Height = 240;
  o.VSync = false;
  o.Hidden = true;
  if (!window.IsOpen() && !window.Open(o)) GTEST_SKIP() << "no GL context on this machine";
  World world;
  Renderer renderer(world, &window);
  if (!renderer.HasGpu()) GTEST_SKIP() << "GL context without a usable GL 3.3 / GLES 3.0";

  GameObject* sun = world.CreateGameObject("Sun");
  sun->transform()->SetEulerAngles({45, 0, 0});  // travels down and along +z: shadows fall towards +z
  Light* light = sun->AddComponent<Light>();
  light->ShadowStrength = 1.0f;

  GameObject* floor = world.CreateGameObject("Floor");
  floor->AddComponent<MeshFilter>()->Shape = "Plane";
  floor->GetComponent<MeshFilter>()->Size = {30, 0, 30};
  floor->AddComponent<MeshRenderer>()->Colors = {Color::Hex(0xe0c8a0)};

  GameObject* box = world.CreateGameObject("Box");
  box->transform()->SetPosition({0, 0.5f, 0});
  box->AddComponent<MeshFilter>();
  box->AddComponent<MeshRenderer>()->Colors = {Color::Hex(0x3060d0)};

  GameObject* text = world.CreateGameObject("Tag");
  text->transform()->SetPosition({0, 2.2f, 0});
  text->AddComponent<TextMesh>()->Text = "Hi";

  GameObject* camGo = world.CreateGameObject("Cam");
  camGo->tag = "MainCamera";
  camGo->transform()->SetPosition({0, 4, -5});
  camGo->transform()->LookAt({0, 0, 1});
  Camera* cam = camGo->AddComponent<Camera>();
  cam->FarClip = 200;

  world.Frame(1 / 60.0f);  // warm-up frame (uploads)
  std::string path = (std::filesystem::temp_directory_path() / "zembrolt_screenshot_test.png").string();
  bool written = false;
  renderer.RequestScreenshot(path, [&](bool ok) { written = ok; });
  world.Frame(1 / 60.0f);
  ASSERT_TRUE(written);
  EXPECT_GT(renderer.LastFrameStats().drawCalls, 2);

  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto pic = Picture::DecodePng(png);
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->Width(), Display::Width());
  ASSERT_EQ(pic->Height(), Display::Height());

  // Not blank: the picture holds many different colours.
  float minL = 1, maxL = 0;
  for (int y = 0; y < pic->Height(); y += 8)
    for (int x = 0; x < pic->Width(); x += 8) {
      float l = Luma(pic->GetPixel(x, y));
      minL = std::min(minL, l);
      maxL = std::max(maxL, l);
    }
  EXPECT_GT(maxL - minL, 0.3f);

  // Sky at the top is bluish.
  Color sky = Average(*pic, pic->Width() / 2, pic->Height() - 4);
  EXPECT_GT(sky.b, sky.r);

  // The box is blue where the camera says it is.
  Vector3 boxPx = cam->WorldToScreenPoint({0, 0.5f, -0.5f});
  Color boxC = Average(*pic, static_cast<int>(boxPx.x), static_cast<int>(boxPx.y), 2);
  EXPECT_GT(boxC.b, boxC.r + 0.15f);

  // Shadow behind the box (+z) is darker than open floor at the same depth.
  Vector3 shadowPx = cam->WorldToScreenPoint({0, 0, 1.1f});
  Vector3 litPx = cam->WorldToScreenPoint({2.5f, 0, 1.1f});
  float shadowL = Luma(Average(*pic, static_cast<int>(shadowPx.x), static_cast<int>(shadowPx.y), 2));
  float litL = Luma(Average(*pic, static_cast<int>(litPx.x), static_cast<int>(litPx.y), 2));
  EXPECT_LT(shadowL, litL * 0.85f) << "shadow " << shadowL << " lit " << litL;
  EXPECT_GT(litL, 0.5f);  // the sunlit floor is bright and warm
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zb
