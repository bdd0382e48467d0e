#include "game/audio/QualitySettings.h"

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
}

void QualitySettings::SetShadows(bool on) {
  SettingsStore::Main().SetInt(InternalShadows, on ? 1 : 0);
  SettingsStore::Main().Save();
  if (World* w = World::Current()) ApplyShadows(*w, on);
}

void QualitySettings::Apply() {
  bool fs = Fullscreen();
  if (Window* w = Window::Main(); w && w->IsFullscreen() != fs) w->SetFullscreen(fs);
  if (World* w = World::Current()) ApplyShadows(*w, Shadows());
}

void QualitySettings::ApplyOnSceneLoads(World& world) {
  Apply();
  if (world.OnSceneLoaded.Has(reinterpret_cast<uintptr_t>(&kSceneHookKey))) return;
  world.OnSceneLoaded.Add(&kSceneHookKey, [&world](Scene&) { ApplyShadows(world, Shadows()); });
}

}  // namespace zb::game
