#pragma once
// The two display choices a desktop player expects, each under a key of its
// own in the settings store: fullscreen, and shadows on or off. Applied at
// once and again whenever a scene loads (its lights come with their own flag).

#include <string_view>

namespace zb {
class World;
}

namespace zb::game {

class QualitySettings {
 public:
  QualitySettings() = delete;

  static constexpr std::string_view InternalFullscreen = "Fullscreen";         ///< int 1/0, default 0
  static constexpr std::string_view InternalShadows = "QualityShadows";        ///< int 1/0, default 1

  static bool Fullscreen();
  static void SetFullscreen(bool on);
  static bool Shadows();
  static void SetShadows(bool on);

  /// Puts both stored choices into effect now (window, every light).
  static void Apply();
  /// Applies now and after every scene load of `world`.
  static void ApplyOnSceneLoads(World& world);
};

}  // namespace zb::game
