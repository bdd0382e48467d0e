// String tables: entries with entities and nested markup, empty and missing
// tables, the faults that make a table invalid, the right-to-left flag, the
// single manager, labels, the start-up wait, and the shipped tables against
// every LocalizedText key of every scene and prefab file.
#include "test_ConsentFixture.h"
#include "test_MenuFixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "engine/data/AssetPaths.h"
#include "engine/data/Prefabs.h"
#include "engine/platform/DeviceLanguage.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/localisation/Loc.h"
#include "game/localisation/LocalizationManager.h"
#include "game/localisation/LocalizedText.h"
#include "game/localisation/StartupManager.h"
#include "game/progression/GameSettings.h"
#include "game/ui/menu/MenuCharacter.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Follows the string tables from parsing to the screen. Dormant managers made by Bare are fed XML
// by hand, and the tests read back values, entry count, readiness and log. A woken manager loads
// the table of the device's language and becomes the single instance through which Loc, the labels
// and the start-up wait get their texts. The table tests compare the key sets of the asset files
// with each other and with the keys used in scenes, prefabs and code. The last class checks the
// same texts in the loaded menu, including a language picked in the settings.
class LocalizationTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    // Pins the language, so a manager that wakes in a test does not load a table that depends on
    // the machine.
    SetDeviceLanguageOverride(std::string("en-US"));
  }
  void TearDown() override {
    // The override is set through a free function and is not held by the fixture, so it has to be
    // lifted by hand or it would reach later tests.
    SetDeviceLanguageOverride(std::nullopt);
    FrontFixture::TearDown();
  }
  /// A manager object that is not woken (so it loads nothing by itself).
  LocalizationManager* Bare() {
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Loc");
    return go->AddComponent<LocalizationManager>();
  }
  // The text is passed by address because a null pointer stands for a table that was not found.
  // The default name is the one looked for in the error log, and it does not name the Arabic
  // table.
  LocalizationManager* Load(const std::string& xml, const std::string& name = "loc_t") {
    LocalizationManager* m = Bare();
    m->LoadLocalizedTextFrom(name, &xml);
    return m;
  }
};

TEST_F(LocalizationTest, EntitiesNestedMarkupAndCdataMakeTheValue) {
  // The root is called Anything and one entry is an Entry: only the Language element is found by
  // its name, and whatever elements lie in it are entries.
  LocalizationManager* m = Load(R"(<?xml version="1.0"?>
<Anything>
  <Language>
    <Text name="amp">Tom &amp; Jerry &#169; &lt;3 &#x263A;</Text>
    <Text name="nested">Hello <b>big <i>wide</i></b> world</Text>
    <Entry name="cdata"><![CDATA[a<b]]> and c</Entry>
    <Text>nameless</Text>
    <Text name="empty"/>
  </Language>
  <Language><Text name="second">ignored</Text></Language>
</Anything>)");
  EXPECT_TRUE(m->GetIsReady());
  // The five are amp, nested, cdata, the nameless one and empty; the second Language adds none.
  EXPECT_EQ(m->EntryCount(), 5u);
  // Character references come out as UTF-8: 169 is U+00A9, the bytes C2 A9, and x263A becomes E2
  // 98 BA.
  EXPECT_EQ(m->GetLocalizedValue("amp"), "Tom & Jerry \xC2\xA9 <3 \xE2\x98\xBA");
  EXPECT_EQ(m->GetLocalizedValue("nested"), "Hello big wide world");
  EXPECT_EQ(m->GetLocalizedValue("cdata"), "a<b and c");
  EXPECT_EQ(m->GetLocalizedValue(""), "nameless") << "an entry without a name gets the empty key";
  // An entry that exists but is empty gives an empty text, unlike an unknown key, which gives the
  // not-found text.
  EXPECT_EQ(m->GetLocalizedValue("empty"), "");
  EXPECT_EQ(m->GetLocalizedValue("second"), "Localized text not found") << "only the first Language counts";
  EXPECT_EQ(m->GetLocalizedValue("AMP"), "Localized text not found") << "keys compare exactly";
  EXPECT_TRUE(log.Contains("Data loaded, dictionary contains: 5 entries"));
}

TEST_F(LocalizationTest, AnEntryNestedFiftyThousandDeepLoadsWithTheRest) {
  // The inner text of an entry this deep once overflowed the stack.
  constexpr int kDepth = 50000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<b>";
  deep += "core";
  // Halfway up, "mid" follows a closing tag, so text after a closed child has to be gathered in
  // document order as well: x, core, mid, y.
  for (int i = 0; i < kDepth; ++i) deep += i == kDepth / 2 ? "</b>mid" : "</b>";
  LocalizationManager* m = Load("<Root><Language><Text name=\"before\">A</Text><Text name=\"deep\">x" + deep +
                                "y</Text><Text name=\"after\">B</Text></Language></Root>");
  EXPECT_TRUE(m->GetIsReady());
  EXPECT_EQ(m->EntryCount(), 3u);
  EXPECT_EQ(m->GetLocalizedValue("deep"), "xcoremidy");
  EXPECT_EQ(m->GetLocalizedValue("before"), "A");
  EXPECT_EQ(m->GetLocalizedValue("after"), "B");
}

TEST(LocalizationPlurals, EachLanguagePicksItsForm) {
  using F = Loc::PluralForm;
  // In Russian the last two digits go before the last one: 112 ends in 2 but in 12 as well, so it
  // is Many, while 22 is Few. Arabic also goes by the last two digits: 103 counts as 3 and is Few,
  // 100 and 102 are Other, and Two is for 2 itself. In English the sign is ignored, so -1 is One.
  struct Case {
    const char* lang;
    int64_t n;
    F form;
  } cases[] = {
      {"en", 0, F::Other}, {"en", 1, F::One},     {"en", 2, F::Other},   {"de", 1, F::One},   {"de", 12, F::Other},
      {"ru", 1, F::One},   {"ru", 21, F::One},    {"ru", 101, F::One},   {"ru", 11, F::Many}, {"ru", 2, F::Few},
      {"ru", 4, F::Few},   {"ru", 22, F::Few},    {"ru", 12, F::Many},   {"ru", 14, F::Many}, {"ru", 5, F::Many},
      {"ru", 0, F::Many},  {"ru", 111, F::Many},  {"ru", 112, F::Many},  {"ar", 0, F::Zero},  {"ar", 1, F::One},
      {"ar", 2, F::Two},   {"ar", 3, F::Few},     {"ar", 10, F::Few},    {"ar", 103, F::Few}, {"ar", 11, F::Many},
      {"ar", 99, F::Many}, {"ar", 100, F::Other}, {"ar", 102, F::Other}, {"fr", 1, F::One},   {"en", -1, F::One}};
  for (const Case& c : cases)
    EXPECT_EQ(Loc::PluralSuffix(Loc::PluralFormOf(c.lang, c.n)), Loc::PluralSuffix(c.form)) << c.lang << " " << c.n;
}

TEST(LocalizationTemplates, MarksAreFilledAndAnythingElseStaysAsWritten) {
  // With two arguments only {0} and {1} are marks. A number without an argument, a name, empty
  // braces or an unclosed brace is copied through unchanged, and a mark may be used twice or out
  // of order.
  struct Case {
    const char* pattern;
    const char* out;
  } cases[] = {{"Level {0}/{1}", "Level 3/9"},
               {"{1} before {0}", "9 before 3"},
               {"{2} has no argument", "{2} has no argument"},
               {"{x} {} {", "{x} {} {"},
               {"{0}{0}", "33"},
               {"}{0", "}{0"}};
  for (const Case& c : cases) EXPECT_EQ(Loc::Fill(c.pattern, {"3", "9"}), c.out) << c.pattern;
}

TEST_F(LocalizationTest, CodeTextsComeFromTheLoadedTableAndItsPluralForms) {
  LocalizationManager* m = Bare();
  world.Awaken(m->gameObject());  // registers it (and loads the device's table)
  // Replaces the English table that waking loaded. The Loc functions take no manager, so they can
  // only reach this one because it is registered.
  m->LoadLocalizedText("loc_ru");
  struct Case {
    int64_t n;
    const char* text;
  } rooms[] = {{1, "1 комната"}, {3, "3 комнаты"}, {5, "5 комнат"}, {11, "11 комнат"}, {21, "21 комната"}};
  // The number picks the form and also fills the text: 21 takes the same form as 1 in Russian, and
  // the result is "21 комната".
  for (const Case& c : rooms) EXPECT_EQ(Loc::Plural("browser.rooms", c.n), c.text);
  EXPECT_EQ(Loc::Format("menu.join_failed", {"x"}), "Не удалось войти в комнату: x");
  EXPECT_EQ(Loc::Text("no.such.key"), "Localized text not found");
}

TEST_F(LocalizationTest, EmptyOrAbsentLanguageLoadsNothingButIsReady) {
  // Both documents are well-formed: one has an empty Language, the other none at all. That counts
  // as a successful load of zero entries, unlike a table that cannot be found.
  for (const char* xml : {"<r><Language/></r>", "<r><Other><Text name='a'>x</Text></Other></r>"}) {
    log.Clear();
    LocalizationManager* m = Load(xml);
    EXPECT_TRUE(m->GetIsReady()) << xml;
    EXPECT_EQ(m->EntryCount(), 0u) << xml;
    EXPECT_TRUE(log.Contains("Data loaded, dictionary contains: 0 entries")) << xml;
  }
}

TEST_F(LocalizationTest, MissingTableLeavesItEmptyAndNotReady) {
  LocalizationManager* m = Bare();
  m->LoadLocalizedText("loc_xx");
  // The message runs straight into the table's name, so it is matched here exactly as the loader
  // writes it.
  EXPECT_TRUE(log.Contains("ta nullloc_xx"));
  EXPECT_FALSE(m->GetIsReady());
  EXPECT_EQ(m->GetLocalizedValue("settings.music"), "Localized text not found");
  EXPECT_EQ(m->GetLocalizedValue("anything"), m->MissingText());
}

TEST_F(LocalizationTest, InvalidTablesStopAtTheFault) {
  struct Case {
    const char* what;
    const char* xml;
    // The entries read before the fault stay in the table. For the duplicate these are a and b:
    // the second a stops the reading and c is never reached. The unclosed document keeps nothing,
    // although its one entry is complete, because it has to parse as a whole before entries are
    // taken.
    size_t kept;
  } cases[] = {
      {"duplicate key",
       "<r><Language><T name='a'>1</T><T name='b'>2</T><T name='a'>3</T><T name='c'>4</T></Language></r>", 2},
      {"comment", "<r><Language><T name='a'>1</T><!-- note --><T name='b'>2</T></Language></r>", 1},
      {"text", "<r><Language><T name='a'>1</T>stray<T name='b'>2</T></Language></r>", 1},
      {"instruction", "<r><Language><?pi x?><T name='a'>1</T></Language></r>", 0},
      {"cdata", "<r><Language><![CDATA[x]]><T name='a'>1</T></Language></r>", 0},
      {"not well-formed", "<r><Language><T name='a'>1</T></Language>", 0},
  };
  for (const Case& c : cases) {
    log.Clear();
    LocalizationManager* m = Load(c.xml);
    EXPECT_FALSE(m->GetIsReady()) << c.what;
    EXPECT_EQ(m->EntryCount(), c.kept) << c.what;
    if (c.kept) {
      // For the duplicate key this also shows that the first value stands and the later 3 does not
      // replace it.
      EXPECT_EQ(m->GetLocalizedValue("a"), "1") << c.what;
    }
    EXPECT_FALSE(log.Contains("Data loaded")) << c.what;
    EXPECT_TRUE(log.Contains("Localisation table loc_t", LogLevel::Error)) << c.what;
  }
}

TEST_F(LocalizationTest, ReadyStaysAfterAFailedReloadButTheTableEmpties) {
  LocalizationManager* m = Load("<r><Language><T name='a'>1</T></Language></r>");
  ASSERT_TRUE(m->GetIsReady());
  // A null text plays the part of a missing file. Ready therefore means that a table was loaded at
  // some time, not that the manager holds one now; the entry count tells that.
  m->LoadLocalizedTextFrom("loc_gone", nullptr);
  EXPECT_TRUE(m->GetIsReady());
  EXPECT_EQ(m->EntryCount(), 0u);
  EXPECT_EQ(m->GetLocalizedValue("a"), "Localized text not found");
}

TEST_F(LocalizationTest, RightToLeftOnlyForTheArabicTable) {
  LocalizationManager* m = Bare();
  m->LoadLocalizedText("loc_ar");
  EXPECT_TRUE(m->IsRTL());
  EXPECT_TRUE(m->GetIsReady());
  m->LoadLocalizedText("loc_en");
  EXPECT_FALSE(m->IsRTL());
  m->LoadLocalizedTextFrom("loc_ar", nullptr);
  EXPECT_TRUE(m->IsRTL()) << "set from the name, before the load";
  m->LoadLocalizedText("loc_missing");
  EXPECT_FALSE(m->IsRTL()) << "false even when the load fails";
}

TEST_F(LocalizationTest, DeviceLanguagePicksTheTable) {
  // Only the language part of the tag chooses, so en-GB reads the English table. French has no
  // table of its own and falls back to English.
  struct Case {
    const char* tag;
    const char* music;
  } cases[] = {{"de-DE", "Musik"}, {"ru-RU", "Музыка"}, {"fr-FR", "Music"}, {"en-GB", "Music"}};
  for (const Case& c : cases) {
    // Set before the manager is added: the object is already awake, so the component loads its
    // table at once.
    SetDeviceLanguageOverride(std::string(c.tag));
    GameObject* go = world.CreateGameObject("Loc");
    auto* m = go->AddComponent<LocalizationManager>();
    ASSERT_EQ(LocalizationManager::instance(), m) << c.tag;
    EXPECT_EQ(m->GetLocalizedValue("settings.music"), c.music) << c.tag;
    World::Destroy(go);
    // The destruction takes effect in the frame. Without it the old manager would still be
    // registered and the next case's copy would remove itself.
    Frames(1);
    EXPECT_EQ(LocalizationManager::instance(), nullptr);
  }
}

TEST_F(LocalizationTest, OneManagerSurvivesAndALaterCopyGoes) {
  GameObject* parent = world.CreateGameObject("Systems");
  // Placed under a parent on purpose, to show that waking detaches it.
  GameObject* first = world.CreateDormant(world.ActiveScene(), "Loc", parent->transform());
  auto* m = first->AddComponent<LocalizationManager>();
  world.Awaken(first);
  EXPECT_EQ(LocalizationManager::instance(), m);
  EXPECT_EQ(first->transform()->parent(), nullptr) << "made a root so it can survive";
  world.LoadSceneImmediate("Menu");
  EXPECT_EQ(LocalizationManager::instance(), m);
  GameObject* second = world.CreateGameObject("Loc2");
  second->AddComponent<LocalizationManager>();
  Frames(1);
  EXPECT_EQ(LocalizationManager::instance(), m);
  EXPECT_EQ(world.Find("Loc2"), nullptr);
}

struct Asker : Behaviour {
  LocalizationManager* seen = nullptr;
  // Notes what the accessor returns at the moment this object wakes, before the manager's own
  // Awake in the same tree.
  void Awake() override { seen = LocalizationManager::instance(); }
};

TEST_F(LocalizationTest, AccessorFindsAndLoadsBeforeCreationRuns) {
  // One tree: the asker wakes first and finds the manager before its Awake.
  GameObject* root = world.CreateDormant(world.ActiveScene(), "Systems");
  auto* asker = world.CreateDormant(world.ActiveScene(), "Asker", root->transform())->AddComponent<Asker>();
  GameObject* go = world.CreateDormant(world.ActiveScene(), "Loc", root->transform());
  auto* m = go->AddComponent<LocalizationManager>();
  world.Awaken(root);
  EXPECT_EQ(asker->seen, m);
  EXPECT_EQ(LocalizationManager::instance(), m);
  size_t loads = 0;
  // Each line adds 0 or 1. A total of one shows that the early load through the accessor is not
  // repeated when the manager's Awake follows.
  for (auto& l : log.Lines()) loads += l.text.find("Data loaded") != std::string::npos;
  EXPECT_EQ(loads, 1u) << "initialised once";
  world.LoadSceneImmediate("Menu");
  EXPECT_EQ(LocalizationManager::instance(), m) << "still marked to survive";
}

TEST_F(LocalizationTest, LabelsTakeTheirTextWhenFirstActive) {
  world.CreateGameObject("Loc")->AddComponent<LocalizationManager>();
  // Carries both kinds of text component, and one LocalizedText has to fill the two of them.
  GameObject* both = world.CreateDormant(world.ActiveScene(), "Both");
  both->AddComponent<Label>()->Text = "designer";
  both->AddComponent<TextMesh>()->Text = "designer";
  both->AddComponent<LocalizedText>()->key = "settings.sound";
  GameObject* missing = world.CreateDormant(world.ActiveScene(), "Missing");
  missing->AddComponent<Label>();
  missing->AddComponent<LocalizedText>()->key = "no.such.key";
  world.Awaken(both);
  world.Awaken(missing);
  Frames(1);
  EXPECT_EQ(both->GetComponent<Label>()->Text, "Sound");
  EXPECT_EQ(both->GetComponent<TextMesh>()->Text, "Sound");
  EXPECT_EQ(missing->GetComponent<Label>()->Text, "Localized text not found");
  // Not updated again later.
  LocalizationManager::instance()->LoadLocalizedText("loc_de");
  Frames(1);
  EXPECT_EQ(both->GetComponent<Label>()->Text, "Sound");
}

TEST_F(LocalizationTest, WithoutAManagerLabelsKeepTheirText) {
  GameObject* go = world.CreateDormant(world.ActiveScene(), "L");
  go->AddComponent<Label>()->Text = "designer";
  // The key exists in the tables, so the text stays only because there is no manager to ask. With
  // a manager, even an unknown key replaces the designer's text.
  go->AddComponent<LocalizedText>()->key = "settings.sound";
  world.Awaken(go);
  Frames(1);
  EXPECT_EQ(go->GetComponent<Label>()->Text, "designer");
}

TEST_F(LocalizationTest, StartupManagerWaitsForATable) {
  GameObject* s = world.CreateGameObject("Startup");
  s->AddComponent<StartupManager>();
  Frames(3);
  // The wait is a routine that StartupManager runs, so the number of running routines tells
  // whether it is still waiting.
  EXPECT_EQ(world.RunningRoutineCount(), 1u) << "keeps asking while no manager exists";
  GameObject* loc = world.CreateDormant(world.ActiveScene(), "Loc");
  loc->AddComponent<LocalizationManager>();
  world.Awaken(loc);
  Frames(2);
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
}

// ---- The shipped tables ---------------------------------------------------------------

std::set<std::string> TableKeys(const std::string& name) {
  // Reads the file once and uses the text twice: the manager shows that the table is valid, and a
  // plain search then lists its keys.
  std::string text, error;
  EXPECT_TRUE(AssetPaths::ReadText(LocalizationManager::ResourcePath(name), text, error)) << error;
  // A world of its own, with the manager left dormant, so that no instance is registered and only
  // this text is loaded.
  World w;
  GameObject* go = w.CreateDormant(w.ActiveScene(), "Loc");
  auto* m = go->AddComponent<LocalizationManager>();
  m->LoadLocalizedTextFrom(name, &text);
  EXPECT_TRUE(m->GetIsReady()) << name << " is a valid table";
  // Recover the keys from the file (the manager has no key listing).
  std::set<std::string> keys;
  // The mark name=" is six characters long, so the key runs from p + 6 up to the next quote. With
  // p = 10 and the key abc, the quote is at 19 and the length 19 - 10 - 6 = 3. Only names in
  // double quotes are found, so the shipped tables have to be written that way.
  for (size_t p = text.find("name=\""); p != std::string::npos; p = text.find("name=\"", p + 1)) {
    size_t e = text.find('"', p + 6);
    keys.insert(text.substr(p + 6, e - p - 6));
  }
  // Ties the text search to the parser: a key cut wrongly, or one the manager did not load, gives
  // the not-found text and fails here.
  for (const std::string& k : keys) EXPECT_NE(m->GetLocalizedValue(k), m->MissingText()) << name << ": " << k;
  return keys;
}

/// The keys without plural forms; the plural bases go to `plurals` with the
/// forms each has ("browser.rooms" -> {"one", "other"}).
std::set<std::string> SplitPlurals(const std::set<std::string>& keys,
                                   std::map<std::string, std::set<std::string>>& plurals) {
  std::set<std::string> plain;
  for (const std::string& k : keys) {
    // The last dot parts base and form: "browser.rooms.one" gives browser.rooms and one, and
    // earlier dots stay in the base.
    const size_t dot = k.rfind('.');
    const std::string suffix = dot == std::string::npos ? std::string() : k.substr(dot + 1);
    // The last part alone decides, so an ordinary key must not end in the name of a plural form or
    // it would be sorted in with the plurals.
    bool isForm = false;
    for (Loc::PluralForm f : Loc::PluralFormsOf("ar"))  // Arabic tells every form apart
      if (suffix == Loc::PluralSuffix(f)) isForm = true;
    if (isForm)
      plurals[k.substr(0, dot)].insert(suffix);
    else
      plain.insert(k);
  }
  return plain;
}

void CollectKeys(const nlohmann::json& j, std::set<std::string>& out) {
  // Keys come in two shapes: a component object whose type is LocalizedText, and a member named
  // LocalizedText that holds the key. The walk goes on into the children after a match, so nested
  // objects and lists are covered at any depth.
  if (j.is_object()) {
    if (j.value("type", "") == "LocalizedText" && j.contains("key") && j["key"].is_string()) out.insert(j["key"]);
    if (auto it = j.find("LocalizedText"); it != j.end() && it->is_object() && it->contains("key"))
      out.insert((*it)["key"].get<std::string>());  // a prefab instance's override
    for (auto& [k, v] : j.items()) CollectKeys(v, out);
  } else if (j.is_array()) {
    for (auto& v : j) CollectKeys(v, out);
  }
}

TEST(LocalizationTables, EveryLabelKeyOfEverySceneIsInEachTable) {
  std::set<std::string> used;
  namespace fs = std::filesystem;
  for (const char* dir : {"scenes", "prefabs"}) {
    for (auto& e : fs::recursive_directory_iterator(AssetPaths::Root() / dir)) {
      if (e.path().extension() != ".json") continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      // Scene files may start with // comments (generated ones do).
      nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false, /*ignore_comments=*/true);
      // The parser is called with exceptions off, so a broken file comes back as a discarded
      // value. The failure is not fatal, and the remaining files are still read.
      if (j.is_discarded()) {
        ADD_FAILURE() << e.path() << " is not valid JSON";
        continue;
      }
      CollectKeys(j, used);
    }
  }
  // If the directories held no keys, the loops below would pass without checking anything.
  EXPECT_FALSE(used.empty());
  // Plural texts carry the forms of their own language: compare them by base.
  std::map<std::string, std::set<std::string>> enPlurals;
  const std::set<std::string> en = SplitPlurals(TableKeys("loc_en"), enPlurals);
  for (const std::string& code : GameSettings::Languages()) {
    std::map<std::string, std::set<std::string>> plurals;
    const std::set<std::string> keys = SplitPlurals(TableKeys("loc_" + code), plurals);
    // Looked up among the plain keys only, so a label that names a plural form directly fails
    // here.
    for (const std::string& k : used) EXPECT_TRUE(keys.count(k)) << code << " lacks \"" << k << "\"";
    EXPECT_EQ(keys, en) << code << " holds the same keys as loc_en";
    std::set<std::string> forms;
    // The forms a language needs differ, so each plural base must have exactly the set of its own
    // language, neither fewer nor more. The line after next then checks that no plural of the
    // English table is left out.
    for (Loc::PluralForm f : Loc::PluralFormsOf(code)) forms.insert(std::string(Loc::PluralSuffix(f)));
    for (const auto& [base, has] : plurals) EXPECT_EQ(has, forms) << code << ": the forms of " << base;
    for (const auto& [base, has] : enPlurals) EXPECT_TRUE(plurals.count(base)) << code << " lacks plural " << base;
  }
}

TEST(LocalizationTables, EveryKeyIsUsedByALabelOrTheCode) {
  // Used: a label's key in a scene or prefab, a key the code names as a
  // literal (a plural base stands for its forms), a skin's name, a language.
  namespace fs = std::filesystem;
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::set<std::string> used;
  for (const char* dir : {"scenes", "prefabs"})
    for (auto& e : fs::recursive_directory_iterator(AssetPaths::Root() / dir))
      if (e.path().extension() == ".json") {
        nlohmann::json j = nlohmann::json::parse(read(e.path()), nullptr, false, true);
        // A file that does not parse is skipped without a word here; the test above reports it.
        if (!j.is_discarded()) CollectKeys(j, used);
      }
  // Matches a quoted literal of at least two lower-case parts joined by dots, so "browser.rooms"
  // counts and "loc_ru" does not. Digits are allowed only after the first dot. A key that the code
  // puts together at run time is not found this way and has to be added below.
  const std::regex literal(R"re("([a-z_]+(\.[a-z_0-9]+)+)")re");
  for (auto& e : fs::recursive_directory_iterator(fs::path(ZEMBROLT_SOURCE_DIR) / "game")) {
    // Kept in a named variable because the regex iterators and their matches point into it for the
    // whole loop.
    const std::string text = read(e.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
      used.insert((*it)[1]);
  }
  nlohmann::json cat =
      nlohmann::json::parse(read(AssetPaths::Root() / "prefabs" / "cu_cat.json"), nullptr, false, true);
  std::set<std::string> skins;
  // Held in a std::function, since a lambda needs a name it can capture in order to call itself.
  std::function<void(const nlohmann::json&)> findSkins = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      if (j.value("type", "") == "SkinLibrary" && j.contains("Names"))
        for (const auto& n : j["Names"]) skins.insert(n.get<std::string>());
      for (auto& [k, v] : j.items()) findSkins(v);
    } else if (j.is_array()) {
      for (auto& v : j) findSkins(v);
    }
  };
  findSkins(cat);
  // Without any skins the loop below would check nothing, so an empty result ends the test here.
  ASSERT_FALSE(skins.empty());
  for (const std::string& name : skins) {
    EXPECT_NE(MenuCharacter::SkinDisplayName(name, 0), MenuCharacter::SkinDisplayName("", 0)) << name << " has a text";
    std::string key = "skin.";
    // A skin's key is "skin." and its name in lower case. The cast to unsigned char is needed
    // because tolower is undefined for negative values, which a plain char can have.
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    used.insert(key);
  }
  // These keys are also joined from a prefix and a code, for example "language.de", so no whole
  // literal need exist for them.
  for (const std::string& code : GameSettings::Languages()) used.insert("language." + code);
  std::map<std::string, std::set<std::string>> plurals;
  const std::set<std::string> keys = SplitPlurals(TableKeys("loc_en"), plurals);
  for (const std::string& k : keys) EXPECT_TRUE(used.count(k)) << "nothing uses \"" << k << "\"";
  for (const auto& [base, forms] : plurals)
    EXPECT_TRUE(used.count(base)) << "nothing uses the plural \"" << base << "\"";
}

// ---- In the real menu -------------------------------------------------------------

class MenuLanguageTest : public MenuFixture {
 protected:
  void TearDown() override {
    SetDeviceLanguageOverride(std::nullopt);
    MenuFixture::TearDown();
  }
};

TEST_F(MenuLanguageTest, TheMenuSpeaksTheDevicesLanguage) {
  struct Case {
    const char* tag;
    const char* playAlone;
    const char* settings;
    // The rows below are instantiated directly from their prefabs, so neither a room nor another
    // player is needed to check these two captions.
    const char* join;      ///< a room row's button, built from its template at run time
    const char* kick;      ///< a player row's button in the level
    const char* nickname;  ///< the nickname field's placeholder
  } cases[] = {{"de-DE", "Allein spielen", "Einstellungen", "Beitreten", "Rauswerfen", "Spitzname"},
               {"ru-RU", "Играть одному", "Настройки", "Войти", "Выгнать", "Никнейм"},
               {"fr-FR", "Play alone", "Settings", "Join", "Kick", "Nickname"}};
  for (const Case& c : cases) {
    SetDeviceLanguageOverride(c.tag);
    // The table is read once per run: end the last run's manager first.
    if (LocalizationManager* old = LocalizationManager::instance()) World::Destroy(old->gameObject());
    // Lets the destruction take effect before the menu loads. Otherwise the old manager would
    // remain the single instance and its table would stay in use.
    Frames(1);
    LoadMenu();
    // A missing path gives "(none)", so it fails as a readable mismatch and not as a null access.
    auto text = [this](const std::string& path) {
      Label* l = Get<Label>(path);
      return l ? l->Text : std::string("(none)");
    };
    EXPECT_EQ(text("Menu/Canvas/Start/Singleplayer/Caption"), c.playAlone) << c.tag;
    EXPECT_EQ(text("Menu/Canvas/Start/SettingsButton/Caption"), c.settings) << c.tag;
    // A screen that opens later is translated when it first shows.
    Find("Menu/Canvas/Settings")->SetActive(true);
    Frames(1);
    EXPECT_EQ(text("Menu/Canvas/Settings/Card/Title"), c.settings) << c.tag;
    Find("Menu/Canvas/Nickname")->SetActive(true);
    Frames(1);
    InputField* nick = Get<InputField>("Menu/Canvas/Nickname/Card/Input");
    // The placeholder is a plain field of the InputField and not a Label, so it is read
    // separately.
    EXPECT_EQ(nick ? nick->Placeholder : std::string("(none)"), c.nickname) << c.tag;
    Find("Menu/Canvas/Nickname")->SetActive(false);
    // Rows are copies of a template, made while the screen is up.
    struct Row {
      const char* prefab;
      const char* caption;
      const char* want;
    } rows[] = {{"UI_MenuServerBrowserEntry", "Join/Caption", c.join},
                {"UI_MenuUserListEntry", "Kick/Caption", c.kick}};
    for (const Row& r : rows) {
      GameObject* row = Prefabs::Instantiate(r.prefab, Vector3{}, Quaternion{});
      ASSERT_NE(row, nullptr) << r.prefab;
      // Labels take their text when first active, so the new row gets a frame before its caption
      // is read.
      Frames(1);
      Transform* cap = row->transform()->Find(r.caption);
      Label* l = cap ? cap->gameObject()->GetComponent<Label>() : nullptr;
      EXPECT_EQ(l ? l->Text : std::string("(none)"), r.want) << c.tag << " " << r.prefab;
      World::Destroy(row);
    }
  }
}

TEST_F(MenuLanguageTest, TheSettingsPickEveryTableAndThePickOutlivesTheRun) {
  SetDeviceLanguageOverride(std::string("en-US"));
  if (LocalizationManager* old = LocalizationManager::instance()) World::Destroy(old->gameObject());
  Frames(1);
  LoadMenu();
  auto text = [this](const std::string& path) {
    Label* l = Get<Label>(path);
    return l ? l->Text : std::string("(none)");
  };
  ASSERT_TRUE(ClickPath("Menu/Canvas/Start/SettingsButton"));
  Dropdown* pick = Get<Dropdown>("Menu/Canvas/Settings/Card/Language/Dropdown");
  ASSERT_NE(pick, nullptr);
  // The order matters: the dropdown's index chooses the language, and the cases below count on 0
  // to 3 meaning English, German, Russian and Arabic.
  EXPECT_EQ(pick->Options, (std::vector<std::string>{"English", "Deutsch", "Русский", "العربية"}));
  EXPECT_EQ(pick->Value, 0) << "the device's language is shown";
  // The stored pick stays empty until the player chooses, so the game goes on following the
  // device's language.
  EXPECT_EQ(GameSettings::PickedLanguage(), "") << "showing stores nothing";
  struct Case {
    int index;
    const char* code;
    const char* settings;   ///< the screen's title, already shown
    const char* playAlone;  ///< the start screen beneath
  } cases[] = {{1, "de", "Einstellungen", "Allein spielen"},
               {3, "ar", "الإعدادات", "العب وحدك"},
               {2, "ru", "Настройки", "Играть одному"},
               {0, "en", "Settings", "Play alone"}};
  // English comes last because the dropdown already stands at 0; picked first, it would be no
  // change at all.
  for (const Case& c : cases) {
    pick->SetValue(c.index);
    Frames(1);
    EXPECT_EQ(GameSettings::PickedLanguage(), c.code);
    EXPECT_EQ(LocalizationManager::instance()->Language(), c.code);
    EXPECT_EQ(LocalizationManager::instance()->IsRTL(), std::string(c.code) == "ar");
    EXPECT_EQ(text("Menu/Canvas/Settings/Card/Title"), c.settings) << c.code;
    // The start screen lies beneath the settings and already has its text, so a pick has to renew
    // labels on more than the open screen.
    EXPECT_EQ(text("Menu/Canvas/Start/Singleplayer/Caption"), c.playAlone) << c.code;
  }
  // The next run reads the pick, whatever the device says.
  pick->SetValue(2);
  // The device now says German while the pick is Russian, so a Russian caption after the reload
  // can only come from the stored pick.
  SetDeviceLanguageOverride(std::string("de-DE"));
  // Ends the manager that holds the Russian table, so the new one has to read the pick from the
  // settings.
  World::Destroy(LocalizationManager::instance()->gameObject());
  Frames(1);
  LoadMenu();
  EXPECT_EQ(text("Menu/Canvas/Start/Singleplayer/Caption"), "Играть одному");
}

}  // namespace
