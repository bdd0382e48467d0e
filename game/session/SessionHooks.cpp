/*
 * Forwards scene loads, volume changes and camera lookups to handlers kept in file-level
 * variables. An empty handler selects the fallback: a direct world load, a remembered volume or a
 * null camera.
 */
#include "game/session/SessionHooks.h"

#include "engine/core/World.h"

namespace zb::game {
namespace {
std::function<void(const std::string&)> g_load;
std::function<void(float)> g_volume;
std::function<Component*(GameObject*)> g_camera;
float g_lastVolume = 1.0f;
}  // namespace

void SessionHooks::LoadScene(const std::string& name) {
  if (g_load) {
    g_load(name);
    return;
  }
  if (World* w = World::Current()) w->LoadSceneAsync(name);
}
void SessionHooks::SetLoadScene(std::function<void(const std::string&)> fn) { g_load = std::move(fn); }

void SessionHooks::SetGlobalVolume(float volume) {
  // Remembered even without a handler. Installing one later does not replay the value, so the
  // installer can read it from LastGlobalVolume.
  g_lastVolume = volume;
  if (g_volume) g_volume(volume);
}
void SessionHooks::SetGlobalVolumeHandler(std::function<void(float)> fn) { g_volume = std::move(fn); }
float SessionHooks::LastGlobalVolume() { return g_lastVolume; }

Component* SessionHooks::FindCamera(GameObject* root) { return g_camera && root ? g_camera(root) : nullptr; }
void SessionHooks::SetCameraFinder(std::function<Component*(GameObject*)> fn) { g_camera = std::move(fn); }

}  // namespace zb::game
