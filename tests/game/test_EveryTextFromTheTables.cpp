// Every screen in every table's language: each text a player can see on the
// consent, menu and level screens (labels, empty fields' placeholders,
// drop-down choices) must be one of that language's table texts, a
// template of them filled with numbers or other table texts, a number, or
// what a player typed. English left on a German screen fails here.
#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

#include "engine/data/AssetPaths.h"
#include "engine/data/Prefabs.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/localisation/Loc.h"
#include "game/localisation/LocalizationManager.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/MenuNetworking.h"
#include "game/multiplayer/RoomCache.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/ui/menu/CanvasLock.h"
#include "game/ui/menu/MenuCharacter.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

/// Tells whether a text is made of one language's table texts.
class TableTexts {
 public:
  TableTexts(const std::string& code, std::vector<std::string> playerTexts) : m_player(std::move(playerTexts)) {
    std::string text, error;
    EXPECT_TRUE(AssetPaths::ReadText(LocalizationManager::ResourcePath("loc_" + code), text, error)) << error;
    std::unordered_map<std::string, std::string> table;
    EXPECT_TRUE(LocalizationManager::ParseTable("loc_" + code, text, table));
    for (auto& [k, v] : table)
      if (!v.empty()) m_values.push_back(Split(v));
  }

  /// Whether every line of `shown` (rich-text tags left out) is table text.
  bool Accepts(const std::string& shown) const {
    std::string plain = StripTags(shown);
    size_t start = 0;
    while (start <= plain.size()) {
      size_t nl = plain.find('\n', start);
      if (nl == std::string::npos) nl = plain.size();
      if (!Line(plain.substr(start, nl - start), 0)) return false;
      start = nl + 1;
    }
    return true;
  }

 private:
  /// A table text cut at its {n} marks: the literal pieces between them.
  static std::vector<std::string> Split(const std::string& v) {
    std::vector<std::string> pieces{""};
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '{' && i + 2 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9' && v[i + 2] == '}') {
        pieces.emplace_back();
        i += 2;
      } else {
        pieces.back() += v[i];
      }
    }
    return pieces;
  }
  static std::string StripTags(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '<') {
        size_t e = s.find('>', i);
        if (e != std::string::npos) {
          i = e;
          continue;
        }
      }
      out += s[i];
    }
    return out;
  }
  /// The code point at `i` and its length in bytes (a stray byte counts as one letter).
  static char32_t At(const std::string& s, size_t i, size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + len > s.size()) {
      len = 1;
      return U'?';
    }
    if (len == 1) return c;
    char32_t cp = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
  }
  /// Letters of the tables' scripts (Latin, Cyrillic, Arabic); digits,
  /// punctuation and signs ("×", "〈", Arabic digits and commas) are not.
  static bool IsLetter(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    if (c >= 0x370 && c <= 0x52F) return true;
    if (c >= 0x600 && c <= 0x6FF) return !(c >= 0x660 && c <= 0x66D) && c != 0x60C && c != 0x61B && c != 0x61F;
    return (c >= 0x750 && c <= 0x77F) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  }

  /// `line` is a run of units: table texts (templates filled with lines of
  /// their own), player texts, and runs without letters (numbers, "/", ":").
  bool Line(const std::string& line, int depth) const {
    if (depth > 3) return false;
    std::vector<bool> reach(line.size() + 1, false);
    reach[0] = true;
    for (size_t i = 0; i <= line.size(); ++i) {
      if (!reach[i]) continue;
      if (i == line.size()) return true;
      // A run without letters.
      for (size_t j = i, len = 0; j < line.size() && !IsLetter(At(line, j, len)); j += len) reach[j + len] = true;
      for (const std::string& p : m_player)
        if (!p.empty() && line.compare(i, p.size(), p) == 0) reach[i + p.size()] = true;
      for (const auto& pieces : m_values) Template(line, i, pieces, 0, depth, reach);
    }
    return reach[line.size()];
  }
  /// Matches pieces[n..] of a template at `at`; marks where a whole match ends.
  void Template(const std::string& line, size_t at, const std::vector<std::string>& pieces, size_t n, int depth,
                std::vector<bool>& reach) const {
    const std::string& lit = pieces[n];
    if (line.compare(at, lit.size(), lit) != 0) return;
    const size_t after = at + lit.size();
    if (n + 1 == pieces.size()) {
      if (after > at || pieces.size() > 1) reach[after] = true;
      return;
    }
    // An argument: at least one byte, itself a line of units.
    for (size_t end = after + 1; end <= line.size(); ++end) {
      const std::string& next = pieces[n + 1];
      if (line.compare(end, next.size(), next) != 0) continue;
      if (Line(line.substr(after, end - after), depth + 1)) Template(line, end, pieces, n + 1, depth, reach);
    }
  }

  std::vector<std::vector<std::string>> m_values;
  std::vector<std::string> m_player;
};

class EveryTextTest : public MenuFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    UseTheGamesScenesAndPrefabs();
    GameSettings::SetPickedLanguage(GetParam());
    GameSettings::SetMultiplayerNickname(kNick);
  }

  void Load(const std::string& scene) {
    auto op = world.LoadSceneImmediate(scene);
    ASSERT_FALSE(op->failed) << op->error;
    Frames(2);
  }

  /// Every text now shown that is not table text, with where it is.
  std::vector<std::string> Foreign(const TableTexts& texts) {
    std::vector<std::string> bad;
    auto check = [&](GameObject* go, const std::string& what, const std::string& text) {
      if (!text.empty() && !texts.Accepts(text)) bad.push_back(go->Path() + " " + what + ": \"" + text + "\"");
    };
    for (Label* l : world.FindObjectsOfType<Label>())
      if (l->gameObject()->activeInHierarchy()) check(l->gameObject(), "label", l->text());
    for (InputField* f : world.FindObjectsOfType<InputField>())
      if (f->gameObject()->activeInHierarchy() && f->text().empty())
        check(f->gameObject(), "placeholder", f->Placeholder);
    for (Dropdown* d : world.FindObjectsOfType<Dropdown>())
      if (d->gameObject()->activeInHierarchy())
        for (const std::string& o : d->Options) check(d->gameObject(), "choice", o);
    return bad;
  }

  /// Shows `path` alone among its siblings, then checks what is shown.
  void Screen(const std::string& path, const TableTexts& texts, const std::function<void()>& prepare = {}) {
    GameObject* go = Find(path);
    ASSERT_NE(go, nullptr) << path;
    for (Transform* s : go->transform()->parent()->Children()) s->gameObject()->SetActive(false);
    go->SetActive(true);
    if (prepare) prepare();
    Frames(2);
    for (const std::string& b : Foreign(texts)) ADD_FAILURE() << GetParam() << ": " << b;
  }

  static constexpr const char* kNick = "Whiskers";
  static constexpr const char* kRoom = "Kitchen";
};

}  // namespace

TEST_P(EveryTextTest, EveryScreenShowsOnlyItsLanguagesTableTexts) {
  const TableTexts texts(GetParam(), {kNick, kRoom});

  // The consent scene: the age gate, the consent form, the ad placeholders.
  Load("Policy");
  ASSERT_NE(LocalizationManager::instance(), nullptr);
  ASSERT_EQ(LocalizationManager::instance()->Language(), GetParam());
  Screen("PolicyCanvas/AgeGate", texts);
  Screen("PolicyCanvas/Waiting", texts);
  Screen("PolicyCanvas/Agreement", texts);
  for (const char* prefab : {"UI_PolicyConsentForm", "UI_AdsPlaceholder", "UI_AdsBanner"}) {
    GameObject* shown = Prefabs::Instantiate(prefab, Vector3{}, Quaternion{});
    ASSERT_NE(shown, nullptr) << prefab;
    Frames(2);
    for (const std::string& b : Foreign(texts)) ADD_FAILURE() << GetParam() << " " << prefab << ": " << b;
    World::Destroy(shown);
    Frames(1);
  }

  // The menu, one screen at a time.
  Load("Menu");
  const std::string C = "Menu/Canvas/";
  Screen(C + "Start", texts);
  for (auto mode : {MenuCharacter::EMode::Singleplayer, MenuCharacter::EMode::Multiplayer})
    Screen(C + "Character", texts, [&] {
      MenuCharacter* c = Get<MenuCharacter>(C + "Character");
      c->SetMode(mode);
      c->Show();
    });
  // A locked hat shows the lock's level texts.
  Screen(C + "Character", texts, [&] {
    MenuCharacter* c = Get<MenuCharacter>(C + "Character");
    for (int i = 0; i < 3; ++i) c->NextHat();
    if (CanvasLock* lock = Get<CanvasLock>(C + "Character/Lock")) lock->ShowLock(500);
  });
  Screen(C + "Nickname", texts);
  Screen(C + "Browser", texts, [&] {
    net::LobbyRoomInfo room;
    room.Name = "r1";
    room.PlayerCount = 1;
    room.MaxPlayers = 8;
    room.CustomProperties.Set(std::string("name"), net::Value(std::string(kRoom)));
    room.CustomProperties.Set(std::string("mode"), net::Value(int32_t(2)));
    room.CustomProperties.Set(std::string("pw"), net::Value(std::string("locked")));
    Get<RoomCache>("Menu/Networking")->OnRoomListUpdate({room});
  });
  Screen(C + "HostGame", texts, [&] { Get<InputField>(C + "HostGame/Card/RoomName")->SetText(kRoom); });
  Screen(C + "JoinPassword", texts, [&] { Get<InputField>(C + "JoinPassword/Card/Input")->SetText(""); });
  Screen(C + "LocalHost", texts);
  Screen(C + "Settings", texts);
  Screen(C + "IdlePoints", texts);
  Screen(C + "CollectPoints", texts);
  Screen(C + "Withdraw", texts);
  Screen(C + "Start", texts,
         [&] { Get<MenuNetworking>("Menu/Networking")->OnDisconnected(net::DisconnectCause::ExceptionOnConnect); });
  Screen(C + "Start", texts, [&] {
    Get<MenuNetworking>("Menu/Networking")
        ->OnJoinRoomFailed(static_cast<int>(net::ErrorCode::RoomFull), "Room is full.");
  });

  // The level, alone, with its screens and the multiplayer panels shown.
  net::Network::SetOfflineMode(true);
  net::RoomOptions o;
  o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(1)));
  net::Network::CreateRoom("", o);
  Load("Smith1");
  for (const std::string& b : Foreign(texts)) ADD_FAILURE() << GetParam() << " level: " << b;
  GameObject* screens = Find("Level/Screens");
  ASSERT_NE(screens, nullptr);
  for (Transform* t : screens->transform()->Children()) {
    const std::string path = t->gameObject()->Path();
    Screen(path, texts);
    t->gameObject()->SetActive(false);
  }
  GameObject* hud = Find("Level/HUD");
  ASSERT_NE(hud, nullptr);
  for (Transform* t : hud->transform()->Children()) t->gameObject()->SetActive(true);
  if (ChatMenu* chat = world.FindObjectOfType<ChatMenu>(true)) {
    chat->AddToChatLog(ChatMenu::EChatLogType::Game, kNick, Loc::Text("chat.joined"));
    chat->AddToChatLog(ChatMenu::EChatLogType::RemoteUser, std::string(kNick) + ":", "123");
  }
  Frames(2);
  for (const std::string& b : Foreign(texts)) ADD_FAILURE() << GetParam() << " level HUD: " << b;
}

TEST_P(EveryTextTest, TheLevelStartedStraightAwayLoadsItsTablesToo) {
  // As `--scene Smith1` starts it: no consent or menu scene brought a manager along.
  const TableTexts texts(GetParam(), {kNick, kRoom});
  net::Network::SetOfflineMode(true);
  net::RoomOptions o;
  o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(1)));
  net::Network::CreateRoom("", o);
  Load("Smith1");
  ASSERT_NE(LocalizationManager::instance(), nullptr);
  EXPECT_EQ(LocalizationManager::instance()->Language(), GetParam());
  for (const std::string& b : Foreign(texts)) ADD_FAILURE() << GetParam() << " level: " << b;
  // Back to the menu and in again: one manager, the first, stays.
  LocalizationManager* first = LocalizationManager::instance();
  Load("Menu");
  Load("Smith1");
  EXPECT_EQ(LocalizationManager::instance(), first);
  EXPECT_EQ(world.FindObjectsOfType<LocalizationManager>().size(), 1u);
}

TEST(TableTextsMatcher, TellsTableTextsFromOthers) {
  const TableTexts de("de", {"Whiskers"});
  struct Case {
    const char* shown;
    bool ok;
  } cases[] = {{"Einstellungen", true},
               {"Stufe: 12", true},
               {"12 Räume", true},
               {"Beitritt fehlgeschlagen: Raum nicht gefunden.", true},
               {"<color=red>Whiskers</color> ist beigetreten.\n", true},
               {"3:00", true},
               {"Settings", false},
               {"Level: 12", false},
               {"12 room(s)", false},
               {"Stufe: Whiskers Level", false}};
  for (const Case& c : cases) EXPECT_EQ(de.Accepts(c.shown), c.ok) << c.shown;
}

INSTANTIATE_TEST_SUITE_P(Languages, EveryTextTest, ::testing::Values("en", "de", "ru", "ar"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
