// The window opens at a size that fits the desktop, and reports the
// player's resizes so the game can remember them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/Window.h"

namespace zb {
namespace {

// Checks how a window picks its size, how a player's resize reaches the game, and how SDL events
// travel through the world's pump. The size rule is tested as plain arithmetic over a table,
// without a window. The other tests push an event into SDL's queue and run one world frame, in
// which the pump takes it out and passes it to the window or to listeners.
struct FitCase {
  const char* name;
  int usableW, usableH;
  bool keep;
  int askW, askH;
  int w, h;
};

class WindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFit, SizeFitsTheDesktop) {
  const FitCase& c = GetParam();
  int w = c.askW, h = c.askH;
  // Changes w and h in place. With nothing asked, 80 percent of 1920 x 1040 gives 1536 x 832. For
  // 900 x 680 it gives 720 x 544, which is raised to 800 x 600.
  Window::FitSize(c.usableW, c.usableH, c.keep, w, h);
  EXPECT_EQ(w, c.w);
  EXPECT_EQ(h, c.h);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WindowFit,
                         ::testing::Values(FitCase{"EightyPercentOfAFullHdDesktop", 1920, 1040, true, 0, 0, 1536, 832},
                                           FitCase{"AtLeast800x600", 900, 680, true, 0, 0, 800, 600},
                                           FitCase{"NeverLargerThanASmallDesktop", 800, 560, true, 0, 0, 800, 560},
                                           FitCase{"AStoredSizeIsKept", 2560, 1400, true, 1000, 700, 1000, 700},
                                           FitCase{"AStoredSizeTooLargeForThisDesktopShrinks", 1366, 728, true, 1920,
                                                   1080, 1366, 728},
                                           FitCase{"AnExactSizeStaysExact", 1366, 728, false, 1920, 1080, 1920, 1080},
                                           FitCase{"UnknownDesktop", 0, 0, true, 0, 0, 1280, 720}),
                         [](const ::testing::TestParamInfo<FitCase>& i) { return std::string(i.param.name); });

TEST(WindowResize, APlayersResizeIsReported) {
  // The window (and so the GL driver) lives until the process ends, as in
  // the renderer's screenshot test: the driver's allocations only look
  // leaked once it is unloaded.
  static Window* shared = new Window();
  Window& window = *shared;
  WindowOptions o;
  o.Hidden = true;
  o.Width = 900;
  o.Height = 700;
  o.VSync = false;
  if (!window.IsOpen() && !window.Open(o)) GTEST_SKIP() << "no window on this machine";
  EXPECT_FALSE(window.IsFullscreen());
  World world;
  EventPump events(world);
  ASSERT_TRUE(window.JoinWorld(world));
  EXPECT_EQ(Window::Main(), &window);
  std::vector<std::pair<int, int>> sizes;
  window.OnResized = [&](int w, int h) { sizes.push_back({w, h}); };
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_RESIZED;
  // The event carries the window's own ID, which tells whose resize it is.
  e.window.windowID = SDL_GetWindowID(window.Handle());
  e.window.data1 = 1000;
  e.window.data2 = 650;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  world.Frame(0.02f);  // the world's pump hands it to the world's window
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], std::make_pair(1000, 650));
  // The callback refers to a local list, while the window outlives this test, so it must be
  // removed.
  window.OnResized = nullptr;

  // Fullscreen and back: the display's size, then the window's own again.
  int w0 = 0, h0 = 0;
  SDL_GetWindowSize(window.Handle(), &w0, &h0);
  window.SetFullscreen(true);
  // Fullscreen may not be granted on every machine; the checks run only if it was.
  if (window.IsFullscreen()) {
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(window.PixelWidth(), desktop.w);
    EXPECT_EQ(window.PixelHeight(), desktop.h);
    window.SetFullscreen(false);
    int w1 = 0, h1 = 0;
    SDL_GetWindowSize(window.Handle(), &w1, &h1);
    // Leaving fullscreen must bring back the size recorded before, not keep the display's.
    EXPECT_EQ(w1, w0);
    EXPECT_EQ(h1, h0);
  }
}

TEST(EventPumpService, TheWorldsPumpDeliversAndASecondOneIsRefused) {
  // Only the event queue is needed, so this test runs without a display.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  World world;
  EventPump pump(world);
  // Starts after the first pump is built, so the captured error belongs to the second one.
  LogCapture log;
  EventPump second(world);
  EXPECT_TRUE(log.Contains("one EventPump", LogLevel::Error));
  EXPECT_EQ(EventPump::Current(), &pump);
  int heard = 0, heardBySecond = 0;
  // Counts quit events only, since SDL may queue others of its own. A positive result means the
  // listener was accepted.
  EXPECT_GT(EventPump::Listen(world, [&](const SDL_Event& e) { heard += e.type == SDL_QUIT; }), 0);
  second.AddListener([&](const SDL_Event&) { ++heardBySecond; });
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  world.Frame(0.02f);
  // One event pushed and one heard: the second pump neither takes it away nor delivers it again.
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(pump.QuitRequested());
  EXPECT_EQ(heardBySecond, 0) << "the refused pump is out of the frame";
  EXPECT_FALSE(second.QuitRequested());
}

}  // namespace
}  // namespace zb
