// Keyboard and pad play on every screen of the real "Menu" scene: the keys
// go in as SDL events through the input layer (the pad as a scripted
// device), exactly as a player's would.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include "engine/input/InputSystem.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "game/ui/menu/MenuNavigator.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {
const std::string C = "Menu/Canvas";

SDL_Event KeyEvent(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

bool Inside(Widget* w, GameObject* root) {
  for (Transform* t = w ? w->transform() : nullptr; t; t = t->parent())
    if (t->gameObject() == root) return true;
  return false;
}

class MenuNavigationTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    InputConfig c;
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
  }
  void TearDown() override {
    input.reset();
    MenuFixture::TearDown();
  }
  /// One key press: down for a frame, then up. `asKey`: the window also
  /// hands it to the screens as that key (the arrows, Return, Escape).
  void Press(SDL_Scancode sc, std::optional<UiKey> asKey = {}) {
    input->HandleEvent(KeyEvent(sc, true));
    if (asKey) ui->PressKey(*asKey);
    Frames(1);
    input->HandleEvent(KeyEvent(sc, false));
    Frames(2);
  }
  /// A pad's turn: the scripted device plays `script` (frame 1 = next frame).
  void Pad(const std::string& script, int frames) {
    std::string error;
    auto s = InputScript::Parse(script, &error);
    ASSERT_TRUE(s) << error;
    input->InstallScript(std::move(s));
    Frames(frames);
  }
  MenuNavigator* Nav() { return Get<MenuNavigator>(C); }
  /// The menu with the dialog `name` up in place of the start screen.
  void ShowDialog(const std::string& name) {
    LoadMenu();
    Find(C + "/Start")->SetActive(false);
    Find(C + "/" + name)->SetActive(true);
    Frames(2);
  }
  /// The host dialog's players list at its first option, highlighted.
  Dropdown* HighlightedPlayersList() {
    ShowDialog("HostGame");
    auto* list = Get<Dropdown>(C + "/HostGame/Card/Players/Dropdown");
    if (!list) return nullptr;
    list->SetValue(0);
    Nav()->Select(list);
    return list;
  }

  std::unique_ptr<InputSystem> input;
};

struct Screen {
  const char* name;    ///< under Menu/Canvas
  const char* backTo;  ///< the screen Action2 shows ("" = there is no way back)
};

}  // namespace

TEST_F(MenuNavigationTest, EveryScreenIsWalkableByArrowsAndGoesBackWithE) {
  const Screen screens[] = {{"Start", ""},
                            {"Character", "Start"},
                            {"LocalHost", "Character"},
                            {"Nickname", "Character"},
                            {"Browser", "Character"},
                            {"HostGame", "Browser"},
                            {"JoinPassword", "Browser"}};
  for (const Screen& s : screens) {
    SCOPED_TRACE(s.name);
    LoadMenu();
    // Open the screen over the one its back button returns to.
    if (std::string(s.name) != "Start") {
      Find(C + "/Start")->SetActive(false);
      Find(C + "/Character")->SetActive(true);
    }
    if (std::string(s.backTo) == "Browser") Find(C + "/Browser")->SetActive(true);
    Find(C + "/" + s.name)->SetActive(true);
    Frames(2);
    GameObject* screen = Find(C + "/" + s.name);
    MenuNavigator* nav = Nav();
    ASSERT_NE(nav, nullptr);

    std::vector<Widget*> reach = nav->Reachable();
    ASSERT_FALSE(reach.empty());
    for (Widget* w : reach)
      EXPECT_TRUE(Inside(w, screen)) << w->gameObject()->Path() << " is reachable under the screen";

    // Every control can be reached with the four directions from any other.
    std::set<Widget*> seen{reach.front()};
    std::vector<Widget*> frontier{reach.front()};
    while (!frontier.empty()) {
      Widget* from = frontier.back();
      frontier.pop_back();
      for (Vector2 dir : {Vector2{1, 0}, Vector2{-1, 0}, Vector2{0, 1}, Vector2{0, -1}}) {
        nav->Select(from);
        nav->Move(dir);
        if (seen.insert(nav->Selected()).second) frontier.push_back(nav->Selected());
      }
    }
    for (Widget* w : reach) EXPECT_TRUE(seen.count(w)) << w->gameObject()->Path() << " cannot be reached by the arrows";

    // Through the keys: an arrow highlights a control of this screen, E goes back.
    nav->Select(nullptr);
    Press(SDL_SCANCODE_DOWN);
    ASSERT_NE(nav->Selected(), nullptr);
    EXPECT_TRUE(Inside(nav->Selected(), screen));
    Widget* first = nav->Selected();
    if (reach.size() > 1) {
      // WASD steer as the arrows do: one of them leads off the first control.
      for (SDL_Scancode sc : {SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_W, SDL_SCANCODE_A})
        if (nav->Selected() == first) Press(sc);
      EXPECT_NE(nav->Selected(), first);
      EXPECT_TRUE(Inside(nav->Selected(), screen));
    }
    Press(SDL_SCANCODE_E);
    if (*s.backTo) {
      EXPECT_FALSE(Active(C + "/" + s.name));
      EXPECT_TRUE(Active(C + "/" + s.backTo));
    } else {
      EXPECT_TRUE(Active(C + "/" + s.name)) << "the start screen has nowhere to go back to";
    }
  }
}

TEST_F(MenuNavigationTest, SpacePressesTheHighlightedButton) {
  LoadMenu();
  Press(SDL_SCANCODE_DOWN);
  ASSERT_NE(Nav()->Selected(), nullptr);
  EXPECT_EQ(Nav()->Selected()->gameObject()->name, "Singleplayer");
  Press(SDL_SCANCODE_SPACE);
  Frames(1);
  EXPECT_TRUE(Active(C + "/Character"));
  EXPECT_TRUE(net::Network::OfflineMode());
}

TEST_F(MenuNavigationTest, FromTheKeyboardAFieldTakesTheTypingUntilReturn) {
  ShowDialog("Nickname");
  auto* field = Get<InputField>(C + "/Nickname/Card/Input");
  ASSERT_NE(field, nullptr);
  Nav()->Select(field);
  Press(SDL_SCANCODE_SPACE);
  ASSERT_EQ(ui->Focused(), field);
  ui->TypeText("Wes");  // the letters also move the stick: the field has them
  Press(SDL_SCANCODE_S);
  Frames(1);
  EXPECT_EQ(Nav()->Selected(), field) << "keys typed into a field do not move the highlight";
  EXPECT_EQ(field->text().substr(field->text().size() - 3), "Wes");
  EXPECT_TRUE(Active(C + "/Nickname")) << "an E typed into the field does not close the dialog";
  ui->PressKey(UiKey::Return);
  Frames(1);
  EXPECT_EQ(ui->Focused(), nullptr);
  Press(SDL_SCANCODE_DOWN);
  EXPECT_NE(Nav()->Selected(), field);
}

TEST_F(MenuNavigationTest, FromAPadAFieldIsTypedOnTheOnScreenKeyboard) {
  ShowDialog("Nickname");
  auto* field = Get<InputField>(C + "/Nickname/Card/Input");
  ASSERT_NE(field, nullptr);
  field->SetText("Anna");
  Nav()->Select(field);
  Pad("1 press Action1\n", 3);
  std::shared_ptr<OnScreenKeyboard> k = OnScreenKeyboard::Current();
  ASSERT_TRUE(k && k->visible()) << "a pad cannot type into the field itself";
  EXPECT_EQ(k->text(), "Anna");
  k->SetText("Zed");
  Pad("1 press Action1\n", 3);
  EXPECT_FALSE(k->visible());
  EXPECT_EQ(field->text(), "Zed") << "the confirmed text goes into the field";
  EXPECT_TRUE(Active(C + "/Nickname"));

  // Cancelled, the field keeps its text.
  Pad("1 press Action1\n", 3);
  k = OnScreenKeyboard::Current();
  ASSERT_TRUE(k && k->visible());
  k->SetText("nobody");
  Pad("1 press Action2\n", 3);
  EXPECT_FALSE(k->visible());
  EXPECT_EQ(field->text(), "Zed");
  EXPECT_TRUE(Active(C + "/Nickname")) << "the cancel closed the keyboard, not the dialog";
}

TEST_F(MenuNavigationTest, APadThatMovesWhileAFieldHasTheTypingMovesOn) {
  ShowDialog("Nickname");
  auto* field = Get<InputField>(C + "/Nickname/Card/Input");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(ui->Click(*field));  // a click put the typing into it
  Frames(2);
  ASSERT_EQ(ui->Focused(), field);
  Nav()->Select(field);
  Pad("1 stick 0 -1\n4 stick 0 0\n", 6);
  EXPECT_EQ(ui->Focused(), nullptr);
  ASSERT_NE(Nav()->Selected(), nullptr);
  EXPECT_NE(Nav()->Selected(), field);
}

TEST_F(MenuNavigationTest, APadOpensADropDownMovesThroughItAndPicks) {
  Dropdown* list = HighlightedPlayersList();
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->Options.size(), 4u);

  Pad("1 press Action1\n", 3);
  ASSERT_TRUE(list->IsOpen()) << "Action1 opens the list";
  EXPECT_EQ(list->Value, 0) << "opening picks nothing";
  Pad("1 stick 0 -1\n3 stick 0 0\n5 stick 0 -1\n7 stick 0 0\n9 stick 0 1\n11 stick 0 0\n13 stick 0 -1\n15 stick 0 0\n",
      17);
  EXPECT_EQ(list->Marked(), 2) << "down, down, up, down";
  EXPECT_EQ(Nav()->Selected(), list) << "the stick moved the mark, not the highlight";
  Pad("1 press Action1\n", 3);
  EXPECT_FALSE(list->IsOpen());
  EXPECT_EQ(list->Value, 2);

  // Back closes the list only: the value and the dialog stay.
  Pad("1 press Action1\n3 stick 0 -1\n5 stick 0 0\n7 press Action2\n", 9);
  EXPECT_FALSE(list->IsOpen());
  EXPECT_EQ(list->Value, 2);
  EXPECT_TRUE(Active(C + "/HostGame")) << "Action2 closed the dialog along with the list";
  // Closed again, Action2 goes back as before.
  Pad("1 press Action2\n", 3);
  EXPECT_FALSE(Active(C + "/HostGame"));
}

TEST_F(MenuNavigationTest, FromTheKeyboardAnOpenListTakesTheArrowsOnce) {
  Dropdown* list = HighlightedPlayersList();
  ASSERT_NE(list, nullptr);
  Press(SDL_SCANCODE_SPACE);
  ASSERT_TRUE(list->IsOpen());
  Press(SDL_SCANCODE_DOWN, UiKey::Down);
  EXPECT_EQ(list->Marked(), 1) << "one press of Down moves one row";
  Press(SDL_SCANCODE_SPACE);
  EXPECT_FALSE(list->IsOpen());
  EXPECT_EQ(list->Value, 1);
  Press(SDL_SCANCODE_SPACE);
  Press(SDL_SCANCODE_E);
  EXPECT_FALSE(list->IsOpen());
  EXPECT_EQ(list->Value, 1);
  EXPECT_TRUE(Active(C + "/HostGame"));
}
