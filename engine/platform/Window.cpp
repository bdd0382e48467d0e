#include "engine/platform/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/PageFullscreen.h"

namespace zb {
namespace {
bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}
}  // namespace

Window::~Window() {
  Close();
  LeaveWorld();
}

Window* Window::Main() {
  World* world = World::Current();
  return world ? world->Service<Window>() : nullptr;
}

bool Window::JoinWorld(World& world) {
  if (!m_window) return false;
  if (m_world == &world && world.Service<Window>() == this) return true;
  if (Window* other = world.Service<Window>(); other && other != this) return false;
  LeaveWorld();
  world.AddService(this);
  m_world = &world;
  return true;
}

void Window::LeaveWorld() {
  // The world may already be gone (tests keep one window over many worlds).
  if (World::IsLive(m_world)) m_world->RemoveService(this);
  m_world = nullptr;
}

void Window::FitSize(int usableW, int usableH, bool keepOnDesktop, int& width, int& height) {
  const bool known = usableW > 0 && usableH > 0;
  if (width <= 0 || height <= 0) {
    width = known ? std::max(800, usableW * 4 / 5) : 1280;
    height = known ? std::max(600, usableH * 4 / 5) : 720;
  }
  if (known && keepOnDesktop) {
    width = std::min(width, usableW);
    height = std::min(height, usableH);
  }
}

bool Window::Open(const WindowOptions& options) {
  if (m_window) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Error("Window: SDL video init failed: {}", SDL_GetError());
    return false;
  }
  // Phones, browsers (WebGL 2) and ZEMBROLT_GLES=1 use GLES 3.0; desktops GL 3.3 core.
  m_gles = options.Gles || EnvFlag("ZEMBROLT_GLES") || FrameLoop::PacedByHost();
  SDL_GL_ResetAttributes();
  if (m_gles) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);

  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
  int width = options.Width, height = options.Height;
  FitSize(usable.w, usable.h, options.KeepOnDesktop, width, height);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.Resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= options.Hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  Uint32 fullscreenFlag = options.Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
  // Fullscreen is made at the display's own size: where the window manager
  // does not resize it (or not at once), the picture and the pointer would
  // otherwise be laid out for the display but drawn into the smaller window.
  SDL_DisplayMode desktop{};
  bool haveDesktop = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0;
  int createW = fullscreenFlag && haveDesktop ? desktop.w : width;
  int createH = fullscreenFlag && haveDesktop ? desktop.h : height;
  m_window = SDL_CreateWindow(options.Title.c_str(), fullscreenFlag ? 0 : SDL_WINDOWPOS_CENTERED,
                              fullscreenFlag ? 0 : SDL_WINDOWPOS_CENTERED, createW, createH, flags | fullscreenFlag);
  if (!m_window && fullscreenFlag) {
    Log::Warning("Window: fullscreen failed ({}); opening a {}x{} window instead", SDL_GetError(), width, height);
    m_window =
        SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  }
  if (!m_window) {
    Log::Error("Window: cannot create a {}x{} window: {}", width, height, SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  m_context = SDL_GL_CreateContext(m_window);
  if (!m_context) {
    Log::Error("Window: cannot create a {} context: {}", m_gles ? "GLES 3.0" : "GL 3.3 core", SDL_GetError());
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_GL_MakeCurrent(m_window, m_context);
  // One extra reference keeps the GL driver loaded for the rest of the
  // process: SDL unloads it with the last window, and a driver unloaded
  // mid-run leaves its own allocations behind as leaks from an unknown
  // module (and the next window would load it all again).
  static const bool s_driverPinned = SDL_GL_LoadLibrary(nullptr) == 0;
  (void)s_driverPinned;
  m_fullscreen = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options.Fullscreen && !m_fullscreen) Log::Warning("Window: the system kept the window out of fullscreen");
  SetVSync(options.VSync);
  RefreshSize();

  // Read the version without a GL loader in this layer.
  using GetStringFn = const unsigned char* (*)(unsigned int);
  if (auto getString = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"))) {
    const unsigned char* v = getString(0x1F02 /* GL_VERSION */);
    m_glVersion = v ? reinterpret_cast<const char*>(v) : "";
  }
  Log::Info("Window: {}x{} px, {} ({})", m_pixelWidth, m_pixelHeight, m_glVersion,
            SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?");

  m_lastPresentTicks = SDL_GetPerformanceCounter();
  return true;
}

void Window::Close() {
  if (!m_window) return;
  LeaveWorld();
  if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
  m_context = nullptr;
  SDL_DestroyWindow(m_window);
  m_window = nullptr;
  // The video subsystem stays up until the process ends, for the same
  // reason the GL driver does (see Open).
}

void Window::HandleEvent(const SDL_Event& e) {
  if (!m_window) return;
  if (e.type == SDL_WINDOWEVENT && e.window.windowID == SDL_GetWindowID(m_window)) {
    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) RefreshSize();
    bool fullscreenNow = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (e.window.event == SDL_WINDOWEVENT_RESIZED && !m_fullscreen && !fullscreenNow && OnResized)
      OnResized(e.window.data1, e.window.data2);
  } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
    ToggleFullscreen();
  }
}

void Window::RefreshSize() {
  if (!m_window) return;
  // The player can leave a page's fullscreen at any time; it resizes the page.
  if (PageFullscreen::Handled()) m_fullscreen = PageFullscreen::Active();
  SDL_GL_GetDrawableSize(m_window, &m_pixelWidth, &m_pixelHeight);
  if (m_pixelWidth <= 0 || m_pixelHeight <= 0) SDL_GetWindowSize(m_window, &m_pixelWidth, &m_pixelHeight);
}

void Window::SetSize(int width, int height) {
  if (!m_window || m_fullscreen || width <= 0 || height <= 0) return;
  SDL_SetWindowSize(m_window, width, height);
  RefreshSize();
}

void Window::SetFullscreen(bool fullscreen) {
  if (!m_window) return;
  if (PageFullscreen::Handled()) {
    // The page's, not SDL's: granted only during a gesture of the player's.
    if (PageFullscreen::Request(fullscreen)) {
      m_fullscreen = fullscreen;
    } else {
      m_fullscreen = PageFullscreen::Active();
      Log::Warning("Window: fullscreen needs a tap, click or key press first; the page stays as it is");
    }
    return;
  }
  if (fullscreen == m_fullscreen) return;
  // As at start-up: the window takes the display's size first, so a window
  // manager that is slow to (or does not) resize it still shows it whole.
  SDL_DisplayMode desktop{};
  int index = SDL_GetWindowDisplayIndex(m_window);
  if (fullscreen) {
    SDL_GetWindowSize(m_window, &m_windowedWidth, &m_windowedHeight);
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
      SDL_SetWindowSize(m_window, desktop.w, desktop.h);
  }
  if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log::Warning("Window: fullscreen switch failed: {}", SDL_GetError());
    if (fullscreen && m_windowedWidth > 0) SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
    RefreshSize();
    return;
  }
  m_fullscreen = fullscreen;
  if (!fullscreen && m_windowedWidth > 0) SDL_SetWindowSize(m_window, m_windowedWidth, m_windowedHeight);
  RefreshSize();
}

bool Window::SetVSync(bool on) {
  if (!m_window) return false;
  bool ok = SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
  m_vsync = on && ok;
  return ok;
}

void Window::SetTitle(const std::string& title) {
  if (m_window) SDL_SetWindowTitle(m_window, title.c_str());
}

void Window::MakeCurrent() {
  if (m_window) SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context));
}

void Window::Present() {
  if (!m_window) return;
  SDL_GL_SwapWindow(m_window);
  // Keep to the target rate when one is set (the splash step asks for 30).
  // The browser paces frames itself (a wait here would stall the page).
  int fps = FrameLoop::PacedByHost() ? 0 : Time::TargetFrameRate();
  uint64_t freq = SDL_GetPerformanceFrequency();
  if (fps > 0) {
    uint64_t frameTicks = freq / static_cast<uint64_t>(fps);
    uint64_t due = m_lastPresentTicks + frameTicks;
    uint64_t now = SDL_GetPerformanceCounter();
    if (now < due) {
      uint64_t waitMs = (due - now) * 1000 / freq;
      if (waitMs > 1) SDL_Delay(static_cast<Uint32>(waitMs - 1));
      while (SDL_GetPerformanceCounter() < due) {}
      m_lastPresentTicks = due;
    } else {
      m_lastPresentTicks = now;  // late: do not try to catch up
    }
  } else {
    m_lastPresentTicks = SDL_GetPerformanceCounter();
  }
}

}  // namespace zb
