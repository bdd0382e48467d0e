#pragma once
// The display choices a desktop player expects, each under a key of its own
// in the settings store: fullscreen, shadows on or off, the frame rate (30,
// 60 or the display's own) and the last window size. Applied at once and again whenever a scene loads (its lights come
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
  static constexpr std::string_view InternalFrameRate = "FrameRate";  ///< int 30, 60 or 0 (the display's), default 30
  static constexpr std::string_view InternalWindowWidth =
      "WindowWidth";  ///< int points, the last window size; 0 = none yet
  static constexpr std::string_view InternalWindowHeight = "WindowHeight";  ///< int points

  static bool Fullscreen();
  static void SetFullscreen(bool on);
  static bool Shadows();
  static void SetShadows(bool on);
  /// The choices the frame-rate setting offers, in the order shown; 0 is the
  /// display's own rate (each frame waits for the display, nothing more).
  static constexpr int kFrameRates[] = {30, 60, 0};
  static constexpr int kDefaultFrameRate = 30;
  /// The stored choice; anything not offered counts as the default.
  static int FrameRate();
  /// Stores one of kFrameRates (others are ignored) and applies it.
  static void SetFrameRate(int fps);
  /// Puts the stored frame rate into effect: the main loop's pacing and the
  /// window's wait for the display.
  static void ApplyFrameRate();

  /// The window size the player left the game with (points); false when none is stored.
  static bool WindowSize(int& width, int& height);
  static void SetWindowSize(int width, int height);
  /// After the window opened: a stored fullscreen the system would not give
  /// logs why and stores the window choice, so the next start opens a window.
  static void SettleFullscreen();

  /// Puts the stored choices into effect now (window, frame rate, every light).
  static void Apply();
  /// Applies now and after every scene load of `world`.
  static void ApplyOnSceneLoads(World& world);
};

}  // namespace zb::game
