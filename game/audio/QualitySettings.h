#pragma once
// The display choices a desktop player expects, each under a key of its own
// in the settings store: fullscreen, shadows on or off, and the last window
// size. Applied at once and again whenever a scene loads (its lights come
// with their own flag). A fullscreen the system refuses is stored as off.

#include <string_view>

namespace zb {
class World;
}

namespace zb::game {

class QualitySettings {
 public:
  QualitySettings() = delete;

  static constexpr std::string_view InternalFullscreen = "Fullscreen";   ///< int 1/0, default 0
  static constexpr std::string_view InternalShadows = "QualityShadows";  ///< int 1/0, default 1
  static constexpr std::string_view InternalWindowWidth =
      "WindowWidth";  ///< int points, the last window size; 0 = none yet
  static constexpr std::string_view InternalWindowHeight = "WindowHeight";  ///< int points

  static bool Fullscreen();
  static void SetFullscreen(bool on);
  static bool Shadows();
  static void SetShadows(bool on);
  /// The window size the player left the game with (points); false when none is stored.
  static bool WindowSize(int& width, int& height);
  static void SetWindowSize(int width, int height);
  /// After the window opened: a stored fullscreen the system would not give
  /// logs why and stores the window choice, so the next start opens a window.
  static void SettleFullscreen();

  /// Puts both stored choices into effect now (window, every light).
  static void Apply();
  /// Applies now and after every scene load of `world`.
  static void ApplyOnSceneLoads(World& world);
};

}  // namespace zb::game
