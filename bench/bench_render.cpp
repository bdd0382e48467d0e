// Frame cost of a furnished scene: 500 objects under the sun's shadows,
// drawn by one camera, with instanced batching on and then off, side by
// side. Prints milliseconds per frame and draw calls.
//
//   SDL_VIDEODRIVER=offscreen bench_render [frames]
//
// Needs a GL context (Mesa's llvmpipe is fine); without one it says so and exits 0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"

using namespace zb;

namespace {

// Adds the environment, sun, camera, floor and the objects to the world. Each object takes four
// random numbers in a fixed order, x, y, z and then yaw, so an extra draw in the loop would move
// everything placed after it.
void BuildScene(World& w, int objects) {
  w.CreateGameObject("Environment")->AddComponent<Environment>();
  GameObject* sun = w.CreateGameObject("Sun");
  sun->transform()->SetEulerAngles({45, -60, 0});
  sun->AddComponent<Light>();
  GameObject* cam = w.CreateGameObject("Camera");
  cam->tag = "MainCamera";
  cam->transform()->SetPosition({0, 9, -16});
  cam->transform()->LookAt({0, 0, 0});
  cam->AddComponent<Camera>();
  GameObject* floor = w.CreateGameObject("Floor");
  floor->AddComponent<MeshFilter>()->Size = {40, 0.1f, 40};
  floor->AddComponent<MeshRenderer>()->Colors = {Color::Hex(0xe8c9a0)};
  // A handful of shapes and colours, as furniture and knick-knacks repeat.
  const char* shapes[] = {"Box", "RoundedBox", "Sphere", "Cylinder", "Cone"};
  const Color colors[] = {Color::Hex(0xe07a5f), Color::Hex(0x81b29a), Color::Hex(0xf2cc8f), Color::Hex(0x3d405b)};
  // A fixed seed gives the same layout on each run, which keeps figures from separate runs
  // comparable.
  Random::Seed(7);
  for (int i = 0; i < objects; ++i) {
    GameObject* go = w.CreateGameObject("Obj");
    go->transform()->SetPosition(
        {Random::Range(-15.0f, 15.0f), Random::Range(0.2f, 2.0f), Random::Range(-10.0f, 15.0f)});
    go->transform()->SetEulerAngles({0, Random::Range(0.0f, 360.0f), 0});
    auto* f = go->AddComponent<MeshFilter>();
    f->Shape = shapes[i % 5];
    f->Size = {0.4f, 0.4f, 0.4f};
    f->Radius = 0.2f;
    f->Height = 0.5f;
    // The colour advances once per five objects, so shape and colour pairs repeat every 20: object
    // 7 is a Sphere in colors[1], as is object 27. With 500 objects each pair occurs 25 times.
    go->AddComponent<MeshRenderer>()->Colors = {colors[(i / 5) % 4]};
  }
}

// The times summarise a whole run, while the two counts come from its last frame alone.
struct Figures {
  double medianMs = 0, p99Ms = 0;
  int drawCalls = 0, triangles = 0;
};

// Times whole world frames, so whatever else World::Frame runs is counted along with the drawing.
// frames must be at least 1, because the median and p99 index into the samples.
Figures Measure(World& world, Renderer& renderer, int frames) {
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // The step is constant however long the frame really took, so a slow machine simulates the
    // same game time per frame.
    world.Frame(1.0f / 30.0f);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  Figures f;
  f.medianMs = ms[ms.size() / 2];
  // With 100 frames or fewer this is the slowest frame: 60 samples give index 59.
  f.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  f.drawCalls = renderer.LastFrameStats().drawCalls;
  f.triangles = renderer.LastFrameStats().triangles;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number parses as 0 and is raised to 10 frames.
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
  Log::SetMinLevel(LogLevel::Warning);
  World world;
  Window window;
  WindowOptions wo;
  // With vsync on, waiting for the display would be part of the measured time.
  wo.VSync = false;
  if (!window.Open(wo)) {
    std::printf("bench_render: no GL context here (set SDL_VIDEODRIVER=offscreen); nothing measured\n");
    return 0;
  }
  Renderer renderer(world, &window);
  BuildScene(world, 500);
  for (int i = 0; i < 5; ++i) world.Frame(1.0f / 30.0f);  // warm caches and shaders

  renderer.SetBatching(true);
  Figures on = Measure(world, renderer, frames);
  renderer.SetBatching(false);
  // Result discarded: these three frames absorb the cost of switching modes, since a single slow
  // frame would set the p99 of a default run.
  Measure(world, renderer, 3);
  Figures off = Measure(world, renderer, frames);

  std::printf("500 objects, 1 camera, sun shadows, %d frames each, %s\n", frames, window.GlVersion().c_str());
  std::printf("%-14s %10s %10s %11s %11s\n", "", "median ms", "p99 ms", "draw calls", "triangles");
  std::printf("%-14s %10.2f %10.2f %11d %11d\n", "batching on", on.medianMs, on.p99Ms, on.drawCalls, on.triangles);
  std::printf("%-14s %10.2f %10.2f %11d %11d\n", "batching off", off.medianMs, off.p99Ms, off.drawCalls, off.triangles);
  return 0;
}
