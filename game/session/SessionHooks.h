#pragma once
// Seams between the session code and layers that arrive on their own
// schedule (the loading screen, the audio toolkit, cameras). Each has a
// working default; the app installs the real ones.

#include <functional>
#include <string>

#include "engine/core/ComponentLookup.h"

namespace zb {
class GameObject;
}

namespace zb::game {

class SessionHooks {
 public:
  /// Scene changes go through the loading screen once it is installed;
  /// the default asks the world for the load directly.
  static void LoadScene(const std::string& name);
  static void SetLoadScene(std::function<void(const std::string&)> fn);

  /// The audio toolkit's global volume.
  static void SetGlobalVolume(float volume);
  static void SetGlobalVolumeHandler(std::function<void(float)> fn);
  static float LastGlobalVolume();

  /// First camera among an object and its descendants, inactive ones included.
  static Component* FindCamera(GameObject* root);
  static void SetCameraFinder(std::function<Component*(GameObject*)> fn);
};

}  // namespace zb::game
