// What a new player is told in the real level and menu: the first-start
// controls card (shown until the first action, then never again, naming the
// buttons of the device in use), the drive prompt naming the jump button of
// the device used last, and the line on the chosen mode in the
// single-player and host dialogs. Input arrives as real SDL key and finger
// events through the input system.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../engine/input/InputTestEvents.h"
#include "engine/input/InputSystem.h"
#include "engine/platform/Window.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "game/localisation/Loc.h"
#include "game/localisation/LocalizationManager.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/ui/ControlsCard.h"
#include "game/ui/GameplayMenu.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

constexpr const char* kCard = "Level/Screens/ControlsCard";

class FirstStartTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    InputConfig c;
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
    UseTheGamesScenesAndPrefabs();
  }
  void TearDown() override {
    input.reset();
    MenuFixture::TearDown();
  }

  void LoadLevel() {
    net::Network::SetOfflineMode(true);
    if (!net::Network::InRoom()) {
      net::RoomOptions o;
      o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(0)));
      net::Network::CreateRoom("", o);
    }
    auto op = world.LoadSceneImmediate("Smith1");
    ASSERT_FALSE(op->failed) << op->error;
    Frames(3);
  }

  /// A key tapped: down, a frame, up, a frame.
  void Tap(SDL_Scancode sc) {
    input->HandleEvent(zb::test::Key(sc, true));
    Frames(1);
    input->HandleEvent(zb::test::Key(sc, false));
    Frames(1);
  }
  void Finger(SDL_FingerID id, float x, float y) {
    input->HandleEvent(zb::test::Finger(SDL_FINGERDOWN, id, x, y));
    input->HandleEvent(zb::test::MouseButton(/*fromTouch=*/true));
    Frames(1);
    input->HandleEvent(zb::test::Finger(SDL_FINGERUP, id, x, y));
    Frames(1);
  }

  std::string Text(const std::string& path) {
    Label* l = Get<Label>(path);
    return l ? l->text() : "<no label at " + path + ">";
  }
  /// The card's binding lines, top to bottom.
  std::vector<std::string> Bindings() {
    std::vector<std::string> out;
    for (const char* row : {"Move", "Jump", "Meow", "Drive", "Pause"})
      out.push_back(Text(std::string(kCard) + "/Panel/" + row + "/Keys"));
    return out;
  }
  static std::vector<std::string> Expected(HintDevice device) {
    std::vector<std::string> out;
    for (const char* key : TextsFor(device).bindings) out.push_back(Loc::Text(key));
    return out;
  }

  std::unique_ptr<InputSystem> input;
};

struct DismissCase {
  const char* name;
  SDL_Scancode key;
  bool dismisses;
};

class CardDismissTest : public FirstStartTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(CardDismissTest, TheFirstActionPutsTheCardAwayForGood) {
  LoadLevel();
  ASSERT_TRUE(Active(kCard)) << "shown on the first start";
  EXPECT_EQ(Bindings(), Expected(HintDevice::Keyboard));
  EXPECT_EQ(Text(std::string(kCard) + "/Panel/Jump/Keys"), "Space");

  Tap(SDL_SCANCODE_Q);  // bound to nothing
  EXPECT_TRUE(Active(kCard)) << "a key that does nothing is no action";
  Tap(GetParam().key);
  EXPECT_EQ(Active(kCard), !GetParam().dismisses);
  EXPECT_EQ(GameSettings::ControlsCardSeen(), GetParam().dismisses);

  // The next start: shown again only if it was never put away.
  LoadLevel();
  EXPECT_EQ(Active(kCard), !GetParam().dismisses);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CardDismissTest,
    ::testing::Values(DismissCase{"Move", SDL_SCANCODE_W, true}, DismissCase{"MoveArrow", SDL_SCANCODE_LEFT, true},
                      DismissCase{"Jump", SDL_SCANCODE_SPACE, true}, DismissCase{"Meow", SDL_SCANCODE_E, true},
                      DismissCase{"Pause", SDL_SCANCODE_ESCAPE, true}, DismissCase{"Unbound", SDL_SCANCODE_F, false}),
    [](const ::testing::TestParamInfo<DismissCase>& i) { return i.param.name; });

TEST_F(FirstStartTest, TheCardFollowsTheDeviceInUse) {
  LoadLevel();
  ASSERT_TRUE(Active(kCard));
  EXPECT_EQ(Bindings(), Expected(HintDevice::Keyboard));
  // A finger on the pause button's corner: touch is now the device, and a
  // tap there is no move, jump or meow.
  Finger(1, 0.97f, 0.03f);
  ASSERT_EQ(input->ActiveDevice(), &input->Touch());
  ASSERT_TRUE(Active(kCard));
  EXPECT_EQ(Bindings(), Expected(HintDevice::Touch));
  EXPECT_NE(Bindings(), Expected(HintDevice::Keyboard));
  // A script standing for a pad.
  input->InstallScript(InputScript::Parse("1 as pad\n"));
  Frames(2);
  EXPECT_EQ(Bindings(), Expected(HintDevice::Pad));
  input->ClearScript();
  // A key that is bound to nothing still makes the keyboard the device.
  Tap(SDL_SCANCODE_Q);
  EXPECT_EQ(Bindings(), Expected(HintDevice::Keyboard));
  EXPECT_TRUE(Active(kCard));
}

TEST_F(FirstStartTest, APlayerWhoSawTheCardNeverSeesItAgain) {
  GameSettings::SetControlsCardSeen();
  LoadLevel();
  EXPECT_FALSE(Active(kCard));
  EXPECT_NE(Find(kCard), nullptr);
}

TEST_F(FirstStartTest, TheDrivePromptNamesTheButtonOfTheDeviceUsedLast) {
  GameSettings::SetControlsCardSeen();
  LoadLevel();
  GameObject* car = world.Find("ToyCarPatio");
  ASSERT_NE(car, nullptr);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  cat->transform()->SetPosition(car->transform()->position() + car->transform()->forward() * 0.7f);
  Frames(2);
  const std::string prompt = "Level/Screens/GameplayMenu/DrivePrompt";
  ASSERT_TRUE(Active(prompt));
  EXPECT_EQ(Text(prompt + "/Text"), "Press Space to drive");
  EXPECT_EQ(Text(prompt + "/Text"), Loc::Text("level.drive.keyboard"));

  Finger(1, 0.97f, 0.03f);
  ASSERT_TRUE(Active(prompt));
  EXPECT_EQ(Text(prompt + "/Text"), Loc::Text("level.drive.touch"));
  EXPECT_EQ(Text(prompt + "/Badge/Arrow"), Loc::Text("controls.touch.badge"));

  input->InstallScript(InputScript::Parse("1 as pad\n"));
  Frames(2);
  EXPECT_EQ(Text(prompt + "/Text"), "Press A to drive");
  EXPECT_EQ(Text(prompt + "/Badge/Arrow"), "A");
  input->ClearScript();

  // In another language the prompt keeps naming the device's button.
  Tap(SDL_SCANCODE_Q);
  LocalizationManager::instance()->SwitchLanguage("de");
  Frames(2);
  EXPECT_EQ(Text(prompt + "/Text"), "Leertaste: losfahren");
}

TEST_F(FirstStartTest, InArabicTheCaptionsComeFirstOnTheRight) {
  GameSettings::SetPickedLanguage("ar");
  LoadLevel();
  ASSERT_TRUE(Active(kCard));
  for (const char* row : {"Move", "Jump", "Meow", "Drive", "Pause"}) {
    const std::string base = std::string(kCard) + "/Panel/" + row;
    const UiRect caption = Get<Label>(base + "/Caption")->ScreenRect();
    const UiRect keys = Get<Label>(base + "/Keys")->ScreenRect();
    EXPECT_GT(caption.x, keys.xMax() - 1) << row << ": the caption stands right of its binding";
  }
  LocalizationManager::instance()->SwitchLanguage("en");
  Frames(2);
  const UiRect caption = Get<Label>(std::string(kCard) + "/Panel/Move/Caption")->ScreenRect();
  const UiRect keys = Get<Label>(std::string(kCard) + "/Panel/Move/Keys")->ScreenRect();
  EXPECT_LT(caption.xMax(), keys.x + 1) << "back on the left in English";
}

struct ModeCase {
  const char* dialog;  ///< under Menu/Canvas
  const char* button;  ///< under Card/Modes
  const char* key;
};

class ModeLineTest : public MenuFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeLineTest, TheDialogSaysWhatTheChosenModeIs) {
  LoadMenu();
  const std::string dialog = std::string("Menu/Canvas/") + GetParam().dialog;
  GameObject* d = Find(dialog);
  ASSERT_NE(d, nullptr);
  d->SetActive(true);
  Frames(2);
  ASSERT_TRUE(ClickPath(dialog + "/Card/Modes/" + GetParam().button));
  Label* line = Get<Label>(dialog + "/Card/ModeInfo");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), Loc::Text(GetParam().key));
  EXPECT_FALSE(line->text().empty());
  LocalizationManager::instance()->SwitchLanguage("ru");
  Frames(2);
  EXPECT_EQ(line->text(), Loc::Text(GetParam().key)) << "follows the language";
  LocalizationManager::instance()->SwitchLanguage("en");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ModeLineTest,
                         ::testing::Values(ModeCase{"LocalHost", "Free", "menu.mode.free.info"},
                                           ModeCase{"LocalHost", "Time", "menu.mode.time.info"},
                                           ModeCase{"LocalHost", "Escape", "menu.mode.escape.info"},
                                           ModeCase{"HostGame", "Free", "menu.mode.free.info"},
                                           ModeCase{"HostGame", "Escape", "menu.mode.escape.info"}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                           return std::string(i.param.dialog) + i.param.button;
                         });

// In a room the HUD has the chat and players buttons at the top centre; the
// card moves down out of their way, and real mouse clicks reach them (and do
// not put the card away). Alone, the card keeps its place.
class CardInARoomTest : public FirstStartTest {
 protected:
  CardInARoomTest() { pumpEvents = true; }
  void SetUp() override {
    FirstStartTest::SetUp();
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    WindowOptions wo;
    wo.Width = 1280;
    wo.Height = 720;
    wo.VSync = false;
    wo.Hidden = true;
    if (!window.Open(wo) || !window.JoinWorld(world)) GTEST_SKIP() << "no window here";
    // The game's input system: it reads the same events as the UI.
    input.reset();
    InputConfig c;
    c.openControllers = false;
    input = std::make_unique<InputSystem>(world, c);
  }
  void TearDown() override {
    FirstStartTest::TearDown();
    window.Close();
  }
  UiRect RectOf(const std::string& path) {
    auto* r = Get<RectTransform>(path);
    return r ? r->ScreenRect() : UiRect{};
  }
  /// A left click at a point of the UI's screen (pixels, y up) as SDL
  /// reports one (window points, y down), through SDL's queue.
  void ClickAt(Vector2 p) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window.Handle(), &w, &h);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window.Handle());
    e.motion.x = static_cast<int>(p.x);
    e.motion.y = h - static_cast<int>(p.y);
    SDL_PushEvent(&e);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event b{};
      b.type = type;
      b.button.windowID = e.motion.windowID;
      b.button.button = SDL_BUTTON_LEFT;
      b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      b.button.clicks = 1;
      b.button.x = e.motion.x;
      b.button.y = e.motion.y;
      SDL_PushEvent(&b);
      Frames(1);
    }
    Frames(2);
  }
  static bool Overlap(const UiRect& a, const UiRect& b) {
    const UiRect i = a.Intersect(b);
    return i.w > 0 && i.h > 0;
  }
  Window window;
};

TEST_F(CardInARoomTest, TheChatAndPlayersButtonsStayUncoveredAndTakeClicks) {
  LoadLevel();
  ASSERT_TRUE(Active(kCard));
  const std::string panel = std::string(kCard) + "/Panel";
  const float ownY = Get<RectTransform>(panel)->AnchoredPosition.y;
  const UiRect alone = RectOf(panel);
  ASSERT_GT(alone.h, 0.0f);

  // The room's buttons show (the offline level hides them).
  const std::string chat = "Level/HUD/Chat", players = "Level/HUD/Players";
  Find(chat)->SetActive(true);
  Find(players)->SetActive(true);
  Frames(3);
  const UiRect chatButton = RectOf(chat + "/ChatButton"), toggle = RectOf(players + "/Toggle");
  ASSERT_GT(chatButton.w, 0.0f);
  ASSERT_TRUE(Overlap(alone, chatButton) && Overlap(alone, toggle)) << "the card's own place is under the buttons";
  const UiRect moved = RectOf(panel);
  EXPECT_FALSE(Overlap(moved, chatButton)) << "the card covers the chat button";
  EXPECT_FALSE(Overlap(moved, toggle)) << "the card covers the players button";
  EXPECT_NEAR(moved.h, alone.h, 0.5f) << "moved, not squeezed";
  EXPECT_LT(moved.yMax(), chatButton.y) << "the card sits below the buttons";

  // A real click on each button reaches it; the card stays up.
  ClickAt(toggle.Center());
  EXPECT_TRUE(Active(players + "/Panel")) << "the click did not open the players list";
  ClickAt(toggle.Center());
  EXPECT_FALSE(Active(players + "/Panel"));
  EXPECT_EQ(ui->HitTest(chatButton.Center()), Get<Button>(chat + "/ChatButton"));
  EXPECT_TRUE(Active(kCard)) << "a click on the room's buttons is no first action";

  // The buttons gone again (chat switched off, say): back in its own place.
  Find(chat)->SetActive(false);
  Find(players)->SetActive(false);
  Frames(3);
  EXPECT_FLOAT_EQ(Get<RectTransform>(panel)->AnchoredPosition.y, ownY);
}

}  // namespace
