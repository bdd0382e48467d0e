// Quick taps in the menus: a key or d-pad button that goes down and up again
// before the next frame still moves the highlight, one step per tap, while a
// held one steps once and then repeats as it always did. Events travel through
// SDL's own queue and the world's event pump, as a player's do.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/InputSystem.h"
#include "engine/ui/Dropdown.h"
#include "game/ui/menu/MenuNavigator.h"
#include "test_MenuFixture.h"
#include "tests/engine/input/InputTestEvents.h"
#include "tests/engine/input/VirtualPad.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {
const std::string C = "Menu/Canvas";

enum class Way { Up, Down, Left, Right };

Vector2 Dir(Way w) {
  switch (w) {
    case Way::Up: return {0, 1};
    case Way::Down: return {0, -1};
    case Way::Left: return {-1, 0};
    case Way::Right: return {1, 0};
  }
  return {};
}

SDL_Scancode KeyFor(Way w) {
  switch (w) {
    case Way::Up: return SDL_SCANCODE_UP;
    case Way::Down: return SDL_SCANCODE_S;  // WASD taps as the arrows do
    case Way::Left: return SDL_SCANCODE_LEFT;
    case Way::Right: return SDL_SCANCODE_D;
  }
  return SDL_SCANCODE_UNKNOWN;
}

SDL_GameControllerButton DpadFor(Way w) {
  switch (w) {
    case Way::Up: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case Way::Down: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case Way::Left: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case Way::Right: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
  }
  return SDL_CONTROLLER_BUTTON_INVALID;
}

class MenuTaps : public MenuFixture {
 protected:
  void SetUp() override {
    pumpEvents = true;
    MenuFixture::SetUp();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    InputConfig c;
    c.openControllers = true;  // the pad cases plug in a virtual one
    input = std::make_unique<InputSystem>(world, c);
    LoadMenu();
  }
  void TearDown() override {
    pad.reset();
    input.reset();
    MenuFixture::TearDown();
  }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  /// `w` goes down (and up again unless `hold`) on the keyboard or the pad.
  void Send(Way w, bool fromPad, bool down) {
    if (fromPad)
      Push(zb::test::PadButton(pad->Id(), DpadFor(w), down));
    else
      Push(zb::test::Key(KeyFor(w), down));
  }
  void Tap(Way w, bool fromPad) {
    Send(w, fromPad, true);
    Send(w, fromPad, false);
  }
  bool PlugInPad() {
    pad = std::make_unique<zb::test::VirtualPad>("Test Pad");
    Frames(1);
    return pad->Ok() && input->Gamepads().size() == 1;
  }

  MenuNavigator* Nav() { return Get<MenuNavigator>(C); }
  /// Where `steps` from `from` end, one Move each (the highlight left there).
  Widget* After(Widget* from, const std::vector<Way>& steps) {
    Nav()->Select(from);
    for (Way w : steps) Nav()->Move(Dir(w));
    Widget* end = Nav()->Selected();
    Nav()->Select(from);
    return end;
  }
  /// A control on the start screen with two more below it.
  Widget* TopOfAColumn() {
    for (Widget* w : Nav()->Reachable()) {
      Widget* one = After(w, {Way::Down});
      Widget* two = After(w, {Way::Down, Way::Down});
      if (one != w && two != one && two != w) return w;
    }
    return nullptr;
  }
  static std::string Name(Widget* w) { return w ? w->gameObject()->Path() : "(none)"; }

  std::unique_ptr<InputSystem> input;
  std::unique_ptr<zb::test::VirtualPad> pad;
};

struct TapCase {
  const char* what;
  std::vector<Way> taps;      ///< all between the same two frames
  std::vector<Way> expected;  ///< the steps they make
};

TEST_F(MenuTaps, EveryTapBetweenTwoFramesStepsOnceInItsOrder) {
  const TapCase cases[] = {
      {"one tap", {Way::Down}, {Way::Down}},
      {"two taps", {Way::Down, Way::Down}, {Way::Down, Way::Down}},
      {"down, down, up", {Way::Down, Way::Down, Way::Up}, {Way::Down, Way::Down, Way::Up}},
      {"down then sideways", {Way::Down, Way::Right}, {Way::Down, Way::Right}},
  };
  for (bool fromPad : {false, true}) {
    SCOPED_TRACE(fromPad ? "d-pad" : "keyboard");
    if (fromPad) {
      ASSERT_TRUE(PlugInPad()) << SDL_GetError();
    }
    Widget* start = TopOfAColumn();
    ASSERT_NE(start, nullptr) << "the start screen has a column of three controls";
    for (const TapCase& c : cases) {
      SCOPED_TRACE(c.what);
      Widget* want = After(start, c.expected);
      ASSERT_NE(want, start) << "the case must move somewhere";
      for (Way w : c.taps) Tap(w, fromPad);
      Frames(1);
      EXPECT_EQ(Name(Nav()->Selected()), Name(want));
      Frames(15);  // half a second idle: nothing more happens
      EXPECT_EQ(Name(Nav()->Selected()), Name(want));
      Nav()->Select(start);
    }
  }
}

TEST_F(MenuTaps, AHeldKeyOrDpadStepsOnceAndThenRepeatsAsBefore) {
  for (bool fromPad : {false, true}) {
    SCOPED_TRACE(fromPad ? "d-pad" : "keyboard");
    if (fromPad) {
      ASSERT_TRUE(PlugInPad()) << SDL_GetError();
    }
    Widget* start = TopOfAColumn();
    ASSERT_NE(start, nullptr);
    MenuNavigator* nav = Nav();
    const int framesToRepeat = static_cast<int>(nav->RepeatDelay * 30.0f) + 1;  // at 1/30 s a frame
    Widget* one = After(start, {Way::Down});
    Widget* two = After(start, {Way::Down, Way::Down});
    Send(Way::Down, fromPad, true);
    Frames(1);
    EXPECT_EQ(Name(nav->Selected()), Name(one))
        << "the press that is still held steps once, not once as a push and again as held";
    Frames(framesToRepeat - 2);
    EXPECT_EQ(Name(nav->Selected()), Name(one)) << "no repeat before the delay";
    Frames(2);
    EXPECT_EQ(Name(nav->Selected()), Name(two)) << "held past the delay: repeats";
    Send(Way::Down, fromPad, false);
    Frames(1);
    nav->Select(start);
    Frames(framesToRepeat + 2);
    EXPECT_EQ(nav->Selected(), start) << "let go: no more steps";
  }
}

TEST_F(MenuTaps, ARepressInsideOneFrameOfAHeldKeyIsANewStep) {
  Widget* start = TopOfAColumn();
  ASSERT_NE(start, nullptr);
  Widget* one = After(start, {Way::Down});
  Widget* two = After(start, {Way::Down, Way::Down});
  Send(Way::Down, false, true);
  Frames(1);
  ASSERT_EQ(Name(Nav()->Selected()), Name(one));
  // Up and down again between two frames: held at both frames, but pressed anew.
  Send(Way::Down, false, false);
  Send(Way::Down, false, true);
  Frames(1);
  EXPECT_EQ(Name(Nav()->Selected()), Name(two));
  Send(Way::Down, false, false);
  Frames(1);
}

TEST_F(MenuTaps, DpadTapsMoveTheMarkOfAnOpenList) {
  ASSERT_TRUE(PlugInPad()) << SDL_GetError();
  Find(C + "/Start")->SetActive(false);
  Find(C + "/HostGame")->SetActive(true);
  Frames(2);
  auto* list = Get<Dropdown>(C + "/HostGame/Card/Players/Dropdown");
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->Options.size(), 3u);
  list->SetValue(0);
  Nav()->Select(list);
  Push(zb::test::PadButton(pad->Id(), SDL_CONTROLLER_BUTTON_A, true));
  Push(zb::test::PadButton(pad->Id(), SDL_CONTROLLER_BUTTON_A, false));
  Frames(2);
  ASSERT_TRUE(list->IsOpen());
  Tap(Way::Down, true);
  Tap(Way::Down, true);
  Frames(1);
  EXPECT_EQ(list->Marked(), 2) << "two taps, two rows";
  EXPECT_EQ(Nav()->Selected(), list) << "the taps moved the mark, not the highlight";
}

}  // namespace
