// The on-screen controls are drawn over the UI only while touch is the
// active device, and follow the UI when it goes or comes back.
#include <gtest/gtest.h>

#include <memory>

#include "InputTestEvents.h"
#include "engine/core/World.h"
#include "engine/input/InputSystem.h"
#include "engine/ui/UiBackend.h"
#include "engine/ui/UiSystem.h"

using namespace zb;

namespace {

constexpr float kDt = 1.0f / 60.0f;

InputConfig NoPads() {
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  return c;
}

/// Vertices of the UI's last frame (the scene has no canvas: only the overlay draws).
int Drawn(const UiSystem& ui) { return ui.Backend()->DrawnVertices(); }

TEST(TouchOverlay, DrawsOverTheUiWhileTouchIsActive) {
  World world;
  UiSystem ui(world, nullptr);
  {
    InputSystem input(world, NoPads());
    world.Frame(kDt);
    EXPECT_EQ(Drawn(ui), 0) << "no touch screen: nothing drawn";

    input.HandleEvent(test::Finger(SDL_FINGERDOWN, 1, 0.2f, 0.6f));
    world.Frame(kDt);
    ASSERT_TRUE(input.TouchOverlayVisible());
    EXPECT_GT(Drawn(ui), 0);

    input.HandleEvent(test::Key(SDL_SCANCODE_W, true));
    world.Frame(kDt);
    EXPECT_EQ(Drawn(ui), 0) << "hidden while the keyboard is used";

    input.HandleEvent(test::Finger(SDL_FINGERDOWN, 2, 0.8f, 0.6f));
    world.Frame(kDt);
    ASSERT_GT(Drawn(ui), 0) << "touch again";
  }
  world.Frame(kDt);
  EXPECT_EQ(Drawn(ui), 0) << "the input system is gone: its drawer went with it";
}

TEST(TouchOverlay, SurvivesTheUiGoingFirstAndFollowsTheNextOne) {
  World world;
  InputSystem input(world, NoPads());
  input.SetHasTouchScreen(true);
  auto ui = std::make_unique<UiSystem>(world, nullptr);
  world.Frame(kDt);
  EXPECT_GT(Drawn(*ui), 0);
  ui.reset();
  world.Frame(kDt);  // must not reach the gone UI
  UiSystem next(world, nullptr);
  world.Frame(kDt);
  EXPECT_GT(Drawn(next), 0) << "drawn over the new UI";
}

}  // namespace
