/*
 * Keeps the display choices in the settings store and pushes them to the window, the lights and
 * the frame pacing. The getters read the store afresh, so it is the one shared state; the setters
 * save first, and those for fullscreen, shadows and frame rate then apply the new value.
 * ApplyOnSceneLoads applies everything once and leaves a handler in the world that repeats the
 * shadow choice after a scene load.
 */
#include "game/audio/QualitySettings.h"

#include <algorithm>
#include <iterator>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/SettingsStore.h"
#include "engine/platform/Window.h"
#include "engine/render/Light.h"

namespace zb::game {
namespace {

void ApplyShadows(World& w, bool on) {
  for (Light* l : w.FindObjectsOfType<Light>(true)) l->Shadows = on;
}

const int kSceneHookKey = 0;  // its address keys our scene-loaded handler

}  // namespace

bool QualitySettings::Fullscreen() { return SettingsStore::Main().GetInt(InternalFullscreen, 0) != 0; }
bool QualitySettings::Shadows() { return SettingsStore::Main().GetInt(InternalShadows, 1) != 0; }

void QualitySettings::SetFullscreen(bool on) {
  SettingsStore::Main().SetInt(InternalFullscreen, on ? 1 : 0);
  SettingsStore::Main().Save();
  if (Window* w = Window::Main(); w && w->IsFullscreen() != on) w->SetFullscreen(on);
  SettleFullscreen();
}

void QualitySettings::SettleFullscreen() {
  Window* w = Window::Main();
  // Without an open window there is nothing to judge yet, so the stored wish stays; it is dropped
  // only when an open window is still not fullscreen.
  if (!w || !w->IsOpen() || !Fullscreen() || w->IsFullscreen()) return;
  Log::Warning(
      "Fullscreen could not be applied (see the window line above); the game stays in a window and keeps that choice");
  SettingsStore::Main().SetInt(InternalFullscreen, 0);
  SettingsStore::Main().Save();
}

bool QualitySettings::WindowSize(int& width, int& height) {
  // Read into locals first, so the caller's width and height stay untouched when the result is
  // false. A missing entry reads as 0 and falls under the lower limit of 200.
  int w = static_cast<int>(SettingsStore::Main().GetInt(InternalWindowWidth, 0));
  int h = static_cast<int>(SettingsStore::Main().GetInt(InternalWindowHeight, 0));
  // A size no window could have (a damaged row) counts as none.
  if (w < 200 || h < 200 || w > 16384 || h > 16384) return false;
  width = w;
  height = h;
  return true;
}

void QualitySettings::SetWindowSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  SettingsStore::Main().SetInt(InternalWindowWidth, width);
  SettingsStore::Main().SetInt(InternalWindowHeight, height);
  SettingsStore::Main().Save();
}

void QualitySettings::SetShadows(bool on) {
  SettingsStore::Main().SetInt(InternalShadows, on ? 1 : 0);
  SettingsStore::Main().Save();
  if (World* w = World::Current()) ApplyShadows(*w, on);
}

int QualitySettings::FrameRate() {
  const int32_t v = SettingsStore::Main().GetInt(InternalFrameRate, kDefaultFrameRate);
  // A stored 144 matches no entry and reads as 30, while 0 is an entry of its own and comes back
  // as 0.
  for (int fps : kFrameRates)
    if (v == fps) return fps;
  return kDefaultFrameRate;
}

void QualitySettings::SetFrameRate(int fps) {
  if (std::find(std::begin(kFrameRates), std::end(kFrameRates), fps) == std::end(kFrameRates)) return;
  SettingsStore::Main().SetInt(InternalFrameRate, fps);
  SettingsStore::Main().Save();
  ApplyFrameRate();
}

void QualitySettings::ApplyFrameRate() {
  const int fps = FrameRate();
  // 30 and 60 are paced by the loop; the display's rate by the swap alone.
  Time::SetTargetFrameRate(fps > 0 ? fps : -1);
  // At 0 the loop has no target, so the swap has to do the waiting and VSync is switched on if it
  // is off. For 30 or 60 the window's VSync is left as it is.
  if (Window* w = Window::Main(); w && w->IsOpen() && fps == 0 && !w->VSync()) w->SetVSync(true);
}

void QualitySettings::Apply() {
  ApplyFrameRate();
  bool fs = Fullscreen();
  if (Window* w = Window::Main(); w && w->IsFullscreen() != fs) w->SetFullscreen(fs);
  SettleFullscreen();
  if (World* w = World::Current()) ApplyShadows(*w, Shadows());
}

void QualitySettings::ApplyOnSceneLoads(World& world) {
  Apply();
  // A second call for the same world applies the choices again but adds no second handler.
  if (world.OnSceneLoaded.Has(reinterpret_cast<uintptr_t>(&kSceneHookKey))) return;
  // The stored choice is read when the handler runs, so a later SetShadows also counts for the
  // next scene.
  world.OnSceneLoaded.Add(&kSceneHookKey, [&world](Scene&) { ApplyShadows(world, Shadows()); });
}

}  // namespace zb::game
