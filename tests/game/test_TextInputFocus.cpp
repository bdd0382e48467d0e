// Typing reaches whatever waits for it, whatever screens came before: the
// platform's text input is on exactly while a text field or the keyboard
// dialog has the focus. Keys and text travel as SDL events through SDL's own
// queue and the event pump, as a player's do.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/platform/EventPump.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Toggle.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/progression/GameSettings.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {
const std::string C = "Menu/Canvas";

class TextInputFocus : public MenuFixture {
 protected:
  void SetUp() override {
    pumpEvents = true;
    MenuFixture::SetUp();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static SDL_Event KeyEvent(SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
  }
  /// What a keyboard does for each letter: the key goes down, SDL makes a
  /// text event of it only while text input is on, the key comes up. (The
  /// offscreen video driver has no keyboard, so the test stands in for the
  /// platform's half and keeps SDL's rule.)
  void Type(const std::string& ascii) {
    for (char c : ascii) {
      Push(KeyEvent(static_cast<SDL_Keycode>(c), true));
      if (SDL_IsTextInputActive()) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.text[0] = c;
        Push(t);
      }
      Push(KeyEvent(static_cast<SDL_Keycode>(c), false));
    }
    Frames(1);
  }
  void PressReturn() {
    Push(KeyEvent(SDLK_RETURN, true));
    Push(KeyEvent(SDLK_RETURN, false));
    Frames(1);
  }

  /// The level's chat panel online, with its chat button.
  ChatMenu* ChatPanel() {
    Scene& s = world.ActiveScene();
    GameObject* canvas = world.CreateDormant(s, "LevelCanvas");
    canvas->AddComponent<Canvas>()->SortOrder = 5;
    GameObject* go = world.CreateDormant(s, "Chat", canvas->transform());
    go->AddComponent<RectTransform>()->Stretch();
    ChatMenu* c = go->AddComponent<ChatMenu>();
    c->TxtChat = world.CreateDormant(s, "Log", go->transform())->AddComponent<Label>();
    c->TxtRoomName = world.CreateDormant(s, "Room", go->transform())->AddComponent<Label>();
    GameObject* b = world.CreateDormant(s, "BtnChat", go->transform());
    b->AddComponent<RectTransform>()->Place({1, 0}, {1, 0}, {-20, 20}, {200, 100});
    c->BtnChat = b->AddComponent<Button>();
    world.Awaken(canvas);
    Frames(2);
    return c;
  }
};

}  // namespace

TEST_F(TextInputFocus, ChatTakesTypingAfterTheNicknameFieldWasUsed) {
  ASSERT_TRUE(ProfanityFilter::LoadWords());
  LoadMenu();
  // Settings: chat on.
  ASSERT_TRUE(ClickPath(C + "/Start/SettingsButton"));
  auto* chat = Get<Toggle>(C + "/Settings/Card/Chat/Toggle");
  ASSERT_NE(chat, nullptr);
  if (!chat->isOn()) {
    ASSERT_TRUE(ClickPath(C + "/Settings/Card/Chat/Toggle"));
  }
  ASSERT_TRUE(GameSettings::ChatEnabled());
  ASSERT_TRUE(ClickPath(C + "/Settings/Card/Close"));
  EXPECT_FALSE(SDL_IsTextInputActive()) << "nothing waits for text on the start screen";

  // Play together: the nickname dialog, typed into and confirmed.
  Find(C + "/Start")->SetActive(false);
  Find(C + "/Nickname")->SetActive(true);
  Frames(2);
  auto* field = Get<InputField>(C + "/Nickname/Card/Input");
  ASSERT_NE(field, nullptr);
  field->SetText("");
  ASSERT_TRUE(ClickPath(C + "/Nickname/Card/Input"));
  EXPECT_TRUE(SDL_IsTextInputActive());
  Type("Milo");
  EXPECT_EQ(field->text(), "Milo");
  ASSERT_TRUE(ClickPath(C + "/Nickname/Card/Okay"));
  EXPECT_EQ(GameSettings::MultiplayerNickname(), "Milo");
  EXPECT_FALSE(SDL_IsTextInputActive()) << "the field let go and nothing else waits for text";
  ASSERT_TRUE(ClickPath(C + "/Browser/Card/Host"));

  // In the room: the chat button opens the typing dialog, and it takes keys.
  ChatMenu* panel = ChatPanel();
  ASSERT_TRUE(panel->gameObject()->activeInHierarchy());
  ASSERT_TRUE(ui->Click(*panel->BtnChat.Get()));
  Frames(3);
  std::shared_ptr<OnScreenKeyboard> kb = OnScreenKeyboard::Current();
  ASSERT_TRUE(kb);
  EXPECT_TRUE(SDL_IsTextInputActive());
  Type("hi all");
  EXPECT_EQ(kb->text(), "hi all");
  PressReturn();
  EXPECT_EQ(kb->status(), OnScreenKeyboard::Status::Done);
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(TextInputFocus, AFieldThatGoesAwayOrHandsOverLeavesTheInputRight) {
  LoadMenu();
  Find(C + "/Start")->SetActive(false);
  Find(C + "/Nickname")->SetActive(true);
  Frames(2);
  auto* field = Get<InputField>(C + "/Nickname/Card/Input");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(ClickPath(C + "/Nickname/Card/Input"));
  ASSERT_TRUE(SDL_IsTextInputActive());

  // Another screen's dialog opens over the focused field: the field lets
  // go, the dialog keeps the input on, and its end turns it off.
  auto kb = OnScreenKeyboard::Open("");
  Frames(1);
  EXPECT_TRUE(SDL_IsTextInputActive());
  Type("x");
  EXPECT_EQ(kb->text(), "x");
  kb->Cancel();
  Frames(1);
  EXPECT_EQ(SDL_IsTextInputActive(), ui->Focused() != nullptr);

  // The field's screen closes while it has the focus.
  ASSERT_TRUE(ClickPath(C + "/Nickname/Card/Input"));
  ASSERT_TRUE(SDL_IsTextInputActive());
  Find(C + "/Nickname")->SetActive(false);
  Frames(2);
  EXPECT_EQ(ui->Focused(), nullptr);
  EXPECT_FALSE(SDL_IsTextInputActive());
}
