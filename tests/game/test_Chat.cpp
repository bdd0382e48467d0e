// The chat panel: formatting, six lines, ageing, tag escaping, the panel's
// start-up, sending through the keyboard, and which events it takes.
#include <gtest/gtest.h>

#include "engine/ui/Label.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/Toggle.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/ChatText.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/progression/GameSettings.h"
#include "game/ui/PauseMenu.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

class ChatTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // word list.
    ASSERT_TRUE(ProfanityFilter::LoadWords());
    // The switch is off by default, so tests that need it off turn it off again before they call
    // Make.
    GameSettings::SetChatEnabled(true);
  }
  /// A chat panel; offline it hides itself at its first frame.
  ChatMenu* Make(bool offline) {
    // Offline mode makes a room without a server, which gives the tests a local player named Milo
    // and lets sent events come back. Without it there is no room, yet the panel counts as online
    // and stays visible if chat is on.
    if (offline) {
      net::Network::SetOfflineMode(true);
      net::Network::SetNickName("Milo");
      net::RoomOptions o;
      o.CustomRoomProperties.Set(std::string("name"), net::Value("idiot club"));
      net::Network::CreateRoom("", o);
    }
    Scene& s = world.ActiveScene();
    // Built dormant so that both labels are in place before Awaken starts the component. The
    // single frame afterwards lets it hide itself or post its notices.
    GameObject* go = world.CreateDormant(s, "Chat");
    ChatMenu* c = go->AddComponent<ChatMenu>();
    c->TxtChat = world.CreateDormant(s, "Log", go->transform())->AddComponent<Label>();
    c->TxtRoomName = world.CreateDormant(s, "Room", go->transform())->AddComponent<Label>();
    world.Awaken(go);
    Frames(1);
    return c;
  }
  // The shape a chat event carries: an array whose first element is the text.
  static net::Value Chat(const std::string& msg) { return net::Value(net::ObjectArray{net::Value(msg)}); }
  int LocalActor() const { return net::Network::LocalPlayer()->ActorNumber; }
};

}  // namespace

TEST(ChatFormat, ColoursByType) {
  using T = ChatMenu::EChatLogType;
  EXPECT_EQ(ChatMenu::FormatLine(T::RemoteUser, "Ann:", "hi"), "<color=yellow>Ann:</color> hi");
  EXPECT_EQ(ChatMenu::FormatLine(T::LocalUser, "Me:", "hi"), "<color=lime>Me:</color> hi");
  EXPECT_EQ(ChatMenu::FormatLine(T::Game, "Ann", "joined."), "<color=red>Ann</color> joined.");
  // A type value outside the enum falls back to the red of game lines.
  EXPECT_EQ(ChatMenu::FormatLine(static_cast<T>(7), "x", "y"), "<color=red>x</color> y");
  // The brackets become three-byte lookalikes. The literal is split before "Ann" because A is a
  // hex digit and would otherwise be read as part of the \x89 escape.
  EXPECT_EQ(ChatMenu::FormatLine(T::Game, "<size=500%>Ann", "joined."),
            "<color=red>\xE3\x80\x88size=500%\xE3\x80\x89"
            "Ann</color> joined.")
      << "a nickname's tags are shown, not obeyed";
}

TEST(ChatFormat, AngleBracketsBecomeLookalikes) {
  EXPECT_EQ(ChatMenu::EscapeTags("<color=red>x</color>"),
            "\xE3\x80\x88"
            "color=red\xE3\x80\x89x\xE3\x80\x88/color\xE3\x80\x89");
  EXPECT_EQ(ChatMenu::EscapeTags("a > b"), "a \xE3\x80\x89 b");
}

TEST(ChatFormat, LongLinesAreCutBetweenCodePoints) {
  EXPECT_EQ(CutUtf8("abc", 5), "abc");
  // The text is four bytes, the last two forming one letter. A bound of 3 falls inside that
  // letter, so the cut moves back to 2.
  EXPECT_EQ(CutUtf8("ab\xC3\xA4", 3), "ab") << "never half an a-umlaut";
  EXPECT_EQ(CutUtf8("ab\xC3\xA4", 4), "ab\xC3\xA4");
}

TEST_F(ChatTest, TheSeventhLineWithinFiveSecondsPushesOutTheFirst) {
  ChatMenu* c = Make(true);
  // No time passes between the lines, so the first can only go because of the limit of six, not
  // through age.
  for (int i = 1; i <= 7; ++i) c->AddToChatLog("line" + std::to_string(i));
  ASSERT_EQ(c->Entries().size(), 6u);
  EXPECT_EQ(c->Entries().front().Message(), "line2");
  EXPECT_EQ(c->LogText(), "line2\nline3\nline4\nline5\nline6\nline7\n");
  EXPECT_EQ(c->TxtChat->text(), c->LogText());
}

TEST_F(ChatTest, LinesAgeOutAtFiveSeconds) {
  ChatMenu* c = Make(true);
  c->AddToChatLog("old");
  // Ages are moved by hand and no frame runs in between. "old" reaches 2.0, 4.9 and 5.0, so it
  // goes on reaching the limit, not after passing it. "new" is then at 3.0, and the last 2.0 takes
  // it out too.
  c->AgeEntries(2.0f);
  c->AddToChatLog("new");
  c->AgeEntries(2.9f);
  EXPECT_EQ(c->Entries().size(), 2u);
  c->AgeEntries(0.1f);  // "old" is 5.0 s now
  ASSERT_EQ(c->Entries().size(), 1u);
  EXPECT_EQ(c->TxtChat->text(), "new\n");
  c->AgeEntries(2.0f);
  EXPECT_TRUE(c->Entries().empty());
  EXPECT_EQ(c->TxtChat->text(), "");
}

TEST_F(ChatTest, InSinglePlayerThePanelHidesWithoutNoticesButStillTakesGameLines) {
  ChatMenu* c = Make(true);
  EXPECT_FALSE(c->gameObject()->activeSelf());
  EXPECT_TRUE(c->Entries().empty());
  // Hiding only switches the object off; direct calls still store lines.
  c->AddToChatLog(ChatMenu::EChatLogType::Game, "Milo", "got caught.");
  EXPECT_EQ(c->Entries().size(), 1u);
}

TEST_F(ChatTest, OnlineThePanelStartsWithTheNoticeThreeTimesGoneTogether) {
  ChatMenu* c = Make(false);
  ASSERT_TRUE(c->gameObject()->activeSelf());
  ASSERT_EQ(c->Entries().size(), 3u);
  for (auto& e : c->Entries()) EXPECT_EQ(e.Message(), "<color=red>NOTICE:</color> Never share personal information!");
  // The three notices were added together and so expire together. The wait is just past the
  // five-second lifetime.
  RunSeconds(5.05f);
  EXPECT_TRUE(c->Entries().empty());
}

TEST_F(ChatTest, WithTheSwitchOffThePanelHidesAndIgnoresChat) {
  GameSettings::SetChatEnabled(false);
  ChatMenu* c = Make(false);
  EXPECT_FALSE(c->gameObject()->activeSelf());
  // A well-formed event, so only the switch can be the reason it is dropped.
  c->OnEvent(ChatMenu::EV_CHAT, Chat("hi"), 1);
  EXPECT_TRUE(c->Entries().empty());
}

TEST_F(ChatTest, TheOwnLineComesBackUnfilteredAndEscaped) {
  ChatMenu* c = Make(true);
  c->gameObject()->SetActive(true);  // offline it hides; its event handling is the same
  // The panel tells its own line by the sender's actor number: the name turns lime and the word
  // filter is skipped. Tags are still escaped, so a player cannot style even their own text.
  c->OnEvent(ChatMenu::EV_CHAT, Chat("you idiot <b>x</b>"), LocalActor());
  ASSERT_EQ(c->Entries().size(), 1u);
  EXPECT_EQ(c->Entries()[0].Message(),
            "<color=lime>Milo:</color> you idiot \xE3\x80\x88"
            "b\xE3\x80\x89x\xE3\x80\x88/b\xE3\x80\x89");
}

TEST_F(ChatTest, OtherCodesUnknownSendersAndMalformedContentAreDropped) {
  ChatMenu* c = Make(true);
  c->gameObject()->SetActive(true);
  // Each call breaks one thing: the event code, a sender who is not in the room, content that is
  // no array, an empty array, and a first element that is not a string. The test above shows the
  // valid form getting through.
  c->OnEvent(5, Chat("hi"), LocalActor());
  c->OnEvent(ChatMenu::EV_CHAT, Chat("hi"), 99);
  c->OnEvent(ChatMenu::EV_CHAT, net::Value("not an array"), LocalActor());
  c->OnEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{}), LocalActor());
  c->OnEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{net::Value(int32_t(3))}), LocalActor());
  EXPECT_TRUE(c->Entries().empty());
}

TEST_F(ChatTest, TheKeyboardSendsWhenDoneAndNeverWhenCancelledOrEmpty) {
  ChatMenu* c = Make(true);
  c->gameObject()->SetActive(true);
  c->Chat();
  ASSERT_TRUE(c->Keyboard());
  c->Keyboard()->SetText("hello");
  c->Keyboard()->Done();
  // The panel looks at the keyboard's state during a frame, so nothing is sent until one has run.
  Frames(1);
  EXPECT_FALSE(c->Keyboard()) << "the handle is dropped once sent";
  ASSERT_EQ(c->Entries().size(), 1u) << "offline the event comes straight back";
  EXPECT_EQ(c->Entries()[0].Message(), "<color=lime>Milo:</color> hello");

  c->Chat();
  c->Keyboard()->SetText("never");
  c->Keyboard()->Cancel();
  Frames(1);
  EXPECT_TRUE(c->Keyboard()) << "a cancelled keyboard keeps its handle until the next Chat()";
  // Opens a new keyboard in place of the cancelled one. Finishing it with no text must send
  // nothing, so the count below stays at the one line from "hello".
  c->Chat();
  c->Keyboard()->Done();  // empty
  Frames(1);
  EXPECT_EQ(c->Entries().size(), 1u);
}

namespace {
// Records chat texts as they arrive from the network, so a test can check what was sent apart from
// what the panel shows. Content without a usable text gives a null pointer and is skipped.
struct EventTap : net::EventCallbacks {
  std::vector<std::string> texts;
  void OnEvent(uint8_t code, const net::Value& content, int) override {
    if (code != ChatMenu::EV_CHAT) return;
    if (const std::string* t = ChatEventText(content)) texts.push_back(*t);
  }
};
}  // namespace

TEST_F(ChatTest, APastedLineLongerThanTheBoundIsCutBeforeItGoesOut) {
  ChatMenu* c = Make(true);
  c->gameObject()->SetActive(true);
  EventTap tap;
  net::Network::AddCallbackTarget(&tap);
  // 700 bytes of two-byte letters: the cut must not split one.
  std::string longLine;
  for (int i = 0; i < 350; ++i) longLine += "\xC3\xA9";
  c->SendChatMessage(longLine);
  c->SendChatMessage("short");
  Frames(1);
  // The tap lives on the stack and was registered by address, so it must be taken off before the
  // test returns. The checks that can end the test early come after this for the same reason.
  net::Network::RemoveCallbackTarget(&tap);
  ASSERT_EQ(tap.texts.size(), 2u);
  // Every letter takes two bytes, so a cut between letters can fill the bound exactly only when it
  // is even.
  EXPECT_EQ(tap.texts[0].size(), ChatMenu::kMaxMessageBytes);
  EXPECT_EQ(tap.texts[0], longLine.substr(0, ChatMenu::kMaxMessageBytes));
  EXPECT_EQ(tap.texts[1], "short");
}

TEST_F(ChatTest, LongLinesWrapAndTheLogKeepsTheNewestThatFitWithItsBackingOnlyWhileItHoldsLines) {
  ChatMenu* c = Make(true);
  GameObject* backing = world.CreateGameObject("Backing", c->transform());
  c->LogBackground = backing;
  c->AddToChatLog("x");
  // Ageing by the full lifetime empties the log, and its backing must go with the last line.
  c->AgeEntries(ChatMenu::kLineLifetime);
  EXPECT_FALSE(backing->activeSelf()) << "an empty log draws no panel";

  auto lines = [](const std::string& log) {
    std::vector<std::string> out;
    // Collects the text before each newline. It relies on every log line ending in one; a tail
    // without a newline would be left out.
    for (size_t s = 0, e; (e = log.find('\n', s)) != std::string::npos; s = e + 1) out.push_back(log.substr(s, e - s));
    return out;
  };
  // A 512-byte line without a space, coloured name in front.
  c->AddToChatLog(ChatMenu::EChatLogType::RemoteUser, "Ann:", std::string(512 - 5, 'w'));
  EXPECT_TRUE(backing->activeSelf());
  std::vector<std::string> shown = lines(c->LogText());
  ASSERT_EQ(shown.size(), ChatMenu::kLogLines) << "cut to the panel";
  // Measured at the label's own font size, because the limit is a drawn width and not a number of
  // letters.
  const ChatMeasure width = ChatMeasureAt(c->TxtChat->FontSize);
  for (const std::string& l : shown) EXPECT_LE(width(l), ChatMenu::kLogWidth) << l;
  EXPECT_EQ(shown.front().rfind("<color=yellow>Ann:</color> ", 0), 0u) << "the name's colour stays whole";
  // The three bytes are one ellipsis, which marks that the rest of the line was cut.
  EXPECT_EQ(shown.back().substr(shown.back().size() - 3), "\xE2\x80\xA6");
  // Short lines after it push it out: the newest always show.
  for (int i = 1; i <= 3; ++i) c->AddToChatLog("short " + std::to_string(i));
  shown = lines(c->LogText());
  // The newest lines are kept first, and the long line is dropped whole once it no longer fits
  // with them.
  EXPECT_EQ(shown, (std::vector<std::string>{"short 1", "short 2", "short 3"}));
  // Words wrap at spaces, as many to a line as its width holds.
  const std::string words = "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n o p";
  c->AddToChatLog(words);
  shown = lines(c->LogText());
  ASSERT_GE(shown.size(), 5u);
  // The three short lines keep places 0 to 2, so the wrapped words start at 3. At least five lines
  // in all means the words really did wrap.
  EXPECT_EQ(shown[2], "short 3");
  std::string rejoined = shown[3];
  for (size_t k = 4; k < shown.size(); ++k) {
    // Every word here is one letter, so the first character of a line is its whole first word.
    // Adding it to the line before must overflow, or that line was broken too early.
    EXPECT_GT(width(shown[k - 1] + " " + shown[k].substr(0, 1)), ChatMenu::kLogWidth) << "the next word had room";
    rejoined += " " + shown[k];
  }
  EXPECT_EQ(rejoined, words);
}

TEST(ChatWrap, LinesAreAsWideAsTheyDrawNotAsManyLetters) {
  const ChatMeasure width = ChatMeasureAt(26);
  const float max = ChatMenu::kLogWidth;
  const std::string ell = "\xE2\x80\xA6";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Wrapping drops the spaces where it breaks, so texts are compared with all spaces removed. The
  // parameter is a copy, which leaves the caller's text alone.
  auto noSpaces = [](std::string s) {
    std::erase(s, ' ');
    return s;
  };
  // Narrow and wide letters, multi-byte scripts, a colour tag and long unbroken words: each would
  // go wrong in its own way if lines were counted in letters or bytes.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"narrow letters", repeat("i", 300)},
      {"wide letters", repeat("W", 120)},
      {"cyrillic words", repeat("\xD0\x96\xD0\xB8\xD0\xB2\xD0\xB8 ", 40)},
      {"arabic words", repeat("\xD9\x82\xD8\xB7\xD8\xA9 ", 60)},
      {"a coloured name, then a long word", "<color=yellow>Ann:</color> " + repeat("w", 200)},
      {"mixed words", "the quick brown fox jumps over the lazy dog, WWWWWW iiiiii and a rather long sentence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = WrapChatText(c.text, max, width);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_LE(width(lines[k]), max) << lines[k];
      EXPECT_FALSE(lines[k].empty());
      joined += lines[k];
      // Each line is full: the next line's first word would not have fitted.
      if (k + 1 < lines.size()) {
        // If the next line has no space, find gives npos and substr takes all of it, so a long
        // word split over lines is compared by its whole remainder.
        EXPECT_GT(width(lines[k] + " " + lines[k + 1].substr(0, lines[k + 1].find(' '))), max) << lines[k];
      }
    }
    EXPECT_EQ(noSpaces(joined), noSpaces(c.text)) << "nothing lost, nothing reordered";
  }
  // Measured, a line of narrow letters holds far more of them than one of wide ones.
  EXPECT_GT(ChatColumns(WrapChatText(repeat("i", 300), max, width)[0]),
            2 * ChatColumns(WrapChatText(repeat("W", 120), max, width)[0]));

  // Cut to two lines, the second ends in an ellipsis that fits, and never in half a tag.
  std::vector<std::string> cut = CutChatLines(WrapChatText(repeat("W", 120), max, width), 2, max, width);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].substr(cut[1].size() - 3), ell);
  EXPECT_LE(width(cut[1]), max);
  const std::string tagged = "x<color=red>abc</color>";
  // The width allowed is exactly that of the tagged line, so it would fit as it is. Dropping
  // "third" calls for an ellipsis, and text has to give way for it.
  std::vector<std::string> kept = CutChatLines({"first", tagged, "third"}, 2, width(tagged), width);
  ASSERT_EQ(kept.size(), 2u);
  // The opening tag must survive whole with at least one letter after it. The closing tag has to
  // go entirely, as a part of it would be drawn as text.
  EXPECT_EQ(kept[1].rfind("x<color=red>a", 0), 0u) << kept[1];
  EXPECT_EQ(kept[1].find("</"), std::string::npos) << "half a closing tag would show as typed: " << kept[1];
  EXPECT_EQ(kept[1].substr(kept[1].size() - 3), ell);
  EXPECT_LE(width(kept[1]), width(tagged));
}

TEST_F(ChatTest, ThePauseScreensSwitchTurnsTheChatOnInTheLevel) {
  GameSettings::SetChatEnabled(false);
  // On the way into a room (nothing listens on the port; the test ends first).
  net::Network::SetServerAddress("127.0.0.1", 1);
  ASSERT_TRUE(net::Network::ConnectUsingSettings());
  ChatMenu* c = Make(false);
  EXPECT_FALSE(c->gameObject()->activeSelf()) << "off by default";
  Scene& s = world.ActiveScene();
  GameObject* pauseObj = world.CreateDormant(s, "Pause");
  // Kept inactive through Awaken, so that the menu first opens at SetActive(true) below, with its
  // chat row and toggle already assigned.
  pauseObj->SetActive(false);
  auto* pause = pauseObj->AddComponent<PauseMenu>();
  GameObject* row = world.CreateDormant(s, "Chat", pauseObj->transform());
  pause->ChatRow = row;
  pause->ToggleChat = row->AddComponent<Toggle>();
  world.Awaken(pauseObj);
  pauseObj->SetActive(true);
  Frames(2);
  EXPECT_TRUE(row->activeInHierarchy()) << "offered in a room";
  EXPECT_FALSE(pause->ToggleChat->isOn());
  pause->ToggleChat->SetIsOn(true);  // as a click or the script's "set" does
  Frames(2);
  EXPECT_TRUE(GameSettings::ChatEnabled()) << "the same stored choice as the settings screen's";
  EXPECT_TRUE(c->gameObject()->activeSelf()) << "the panel shows at once";
  // The notices were not posted while the panel was hidden at its start, so they are due the first
  // time it shows.
  EXPECT_EQ(c->Entries().size(), static_cast<size_t>(ChatMenu::kNoticeRepeats)) << "greeted on first showing";
  // The way back: the same toggle must both store the choice and hide the panel again.
  pause->ToggleChat->SetIsOn(false);
  Frames(2);
  EXPECT_FALSE(GameSettings::ChatEnabled());
  EXPECT_FALSE(c->gameObject()->activeSelf());
}
