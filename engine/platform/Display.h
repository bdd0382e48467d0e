#pragma once
// The screen as the game sees it: its size in pixels, the resolution call
// and the sleep time-out. Without a window (headless) the size is a fixed
// virtual screen so layout and world-to-screen maths still work.

namespace zb {

class Display {
 public:
  /// Sleep time-out values besides a number of seconds.
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;

  /// Current drawable size in pixels: the main window's, else the virtual
  /// headless size (1280 x 720 unless set).
  /// The device has a touch screen (SDL reports one; a browser says its
  /// pointer is a finger). native/ and web/TouchScreen.cpp.
  static bool HasTouchScreen();
  static int Width();
  static int Height();
  /// Virtual size used while no window is open.
  static void SetHeadlessSize(int width, int height);

  /// Size of the desktop the window is on, in pixels (the headless size when
  /// there is no video subsystem).
  static int NativeWidth();
  static int NativeHeight();

  /// Sets the window to `width` x `height` pixels, fullscreen or not.
  /// Headless: sets the virtual size.
  static void SetResolution(int width, int height, bool fullscreen);

  /// kNeverSleep keeps the screen awake (screen saver off); kSystemSetting
  /// or any number of seconds leaves it to the system (desktops cannot set a
  /// per-app time-out; the value is kept and reported back).
  static void SetSleepTimeout(int seconds);
  static int SleepTimeout();
};

}  // namespace zb
