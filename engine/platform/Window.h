#pragma once
// The game's one window and its OpenGL context (SDL2).
//
// Desktop asks for a GL 3.3 core context; phones (or ZEMBROLT_GLES=1) ask for
// GLES 3.0. The renderer writes its shaders so the same sources run on both.
// With SDL_VIDEODRIVER=offscreen SDL renders through EGL with no display at
// all, which the screenshot tests use. A headless run (--headless) never
// creates a Window: the renderer then runs its null backend.

#include <cstdint>
#include <functional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace zb {

class World;

struct WindowOptions {
  std::string Title = "Zembrolt";
  int Width = 0;              ///< client area in screen points; 0 = fit the desktop (see FitSize)
  int Height = 0;             ///< client area in screen points; 0 = fit the desktop
  bool KeepOnDesktop = true;  ///< shrink a size larger than the usable desktop to fit it
  bool Fullscreen = false;    ///< desktop-sized borderless fullscreen; a window when that fails
  bool Resizable = true;
  bool VSync = true;    ///< swap on the display's refresh
  bool Gles = false;    ///< ask for GLES 3.0 instead of GL 3.3 core
  bool Hidden = false;  ///< create the window without showing it (tests)
};

class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Creates the window and its GL context and makes it current. Returns
  /// false (one log line) when either cannot be made; the caller falls back
  /// to the headless renderer.
  bool Open(const WindowOptions& options);
  void Close();
  bool IsOpen() const { return m_window != nullptr; }

  /// The current world's window, or null (headless).
  static Window* Main();
  /// Makes this open window the window of `world` (its
  /// World::Service<Window>(), what Main() returns while that world is
  /// current, where its EventPump sends window events) until the window
  /// closes or joins another world. False, and nothing changes, when the
  /// window is not open or the world already has another window.
  bool JoinWorld(World& world);

  /// The size a window opens at on a desktop whose usable area (without
  /// task bars) is `usableW` x `usableH` points: the asked size, or 80 % of
  /// the usable area when none is asked (at least 800 x 600); with
  /// `keepOnDesktop` never larger than the usable area. An unknown desktop
  /// (0 x 0) leaves the asked size, or 1280 x 720.
  static void FitSize(int usableW, int usableH, bool keepOnDesktop, int& width, int& height);

  /// Called with the new client size (points) when the player resizes the
  /// window (not for fullscreen switches), for remembering it.
  std::function<void(int, int)> OnResized;

  /// True when the context is GLES (shaders then start "#version 300 es").
  bool IsGles() const { return m_gles; }
  /// "4.5 (Core Profile) Mesa 22.3.6" and the like.
  const std::string& GlVersion() const { return m_glVersion; }

  /// Drawable size in pixels (differs from the point size on high-DPI screens).
  int PixelWidth() const { return m_pixelWidth; }
  int PixelHeight() const { return m_pixelHeight; }
  /// Resizes the client area (points); ignored while fullscreen.
  void SetSize(int width, int height);

  bool IsFullscreen() const { return m_fullscreen; }
  void SetFullscreen(bool fullscreen);
  void ToggleFullscreen() { SetFullscreen(!m_fullscreen); }

  bool VSync() const { return m_vsync; }
  /// Turns swap interval 1 on or off; returns false if the driver refused.
  bool SetVSync(bool on);

  void SetTitle(const std::string& title);
  void MakeCurrent();
  /// Shows the back buffer, then sleeps so the loop keeps to
  /// Time::TargetFrameRate() when that is above 0.
  void Present();
  /// One SDL event (the world's EventPump calls this): resizes, F11.
  void HandleEvent(const SDL_Event& e);

  SDL_Window* Handle() const { return m_window; }

 private:
  void RefreshSize();
  void LeaveWorld();

  SDL_Window* m_window = nullptr;
  void* m_context = nullptr;  ///< SDL_GLContext
  bool m_gles = false;
  bool m_fullscreen = false;
  bool m_vsync = false;
  int m_pixelWidth = 0;
  int m_pixelHeight = 0;
  int m_windowedWidth = 0, m_windowedHeight = 0;  ///< points, restored when fullscreen ends
  World* m_world = nullptr;                       ///< the world this is the window of
  uint64_t m_lastPresentTicks = 0;                ///< SDL performance counter at the last Present
  std::string m_glVersion;
};

}  // namespace zb
