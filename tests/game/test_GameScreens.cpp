// The in-level screens and the message box: the drive prompt's per-frame
// request, the pause screen, game over alone (score label, retry reloads)
// and in a room (respawn frozen, mode reset, retry unfreezes), the message
// box's two seconds and their restart, and the shipped screen prefabs with
// their button bindings clicked through the UI.

#include <memory>
#include <string>
#include <vector>

#include "WorldFixture.h"
#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/Log.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/InputSystem.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/platform/Display.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "game/GameComponents.h"
#include "game/pet/PetInput.h"
#include "game/session/SessionHooks.h"
#include "game/ui/GameplayMenu.h"
#include "game/ui/MenuGameMessage.h"
#include "game/ui/PauseMenu.h"

namespace zb::game::testing {
namespace {

/// The level session with the screens built in code, scene loads recorded
/// instead of run, and a countable click sound.
class GameScreensTest : public WorldFixture {
 protected:
  // The base set-up must come first: it provides the world, the game-over screen, the session and
  // the cat that everything below attaches to. Objects are created dormant, given their components
  // and references, and then awakened, so their start-up code already finds the links in place.
  void SetUp() override {
    WorldFixture::SetUp();
    SessionHooks::SetLoadScene([this](const std::string& name) { loads.push_back(name); });
    AudioItem click;
    click.name = "UI_Click";
    click.clips = {"knock"};
    AudioToolkit::AddItem(click);

    GameObject* hudObj = world.CreateDormant(world.ActiveScene(), "GameplayMenu");
    GameObject* prompt = world.CreateDormant(world.ActiveScene(), "DrivePrompt", hudObj->transform());
    GameObject* pauseObj = world.CreateDormant(world.ActiveScene(), "Pause");
    // Switched off before it is awakened, so the pause screen starts closed and a test has to open
    // it.
    pauseObj->SetActive(false);
    pause = pauseObj->AddComponent<PauseMenu>();
    // The note that the level goes on. The pause screen shows it in a room and hides it when the
    // player is alone.
    pause->TxtOnline = world.CreateDormant(world.ActiveScene(), "OnlineNote", pauseObj->transform());
    hud = hudObj->AddComponent<GameplayMenu>();
    hud->Pause = pause;
    hud->CanvasDrive = prompt;
    world.Awaken(hudObj);
    world.Awaken(pauseObj);

    GameObject* score = world.CreateGameObject("Score", gameOver->transform());
    scoreLabel = score->AddComponent<Label>();
    // A marker no game mode would write. A test that still reads it afterwards knows that the
    // label was left alone, which is how the room case differs from a free mode's empty score.
    scoreLabel->Text = "unset";
    gameOver->TxtScore = scoreLabel;
    reasonLabel = world.CreateGameObject("Reason", gameOver->transform())->AddComponent<Label>();
    gameOver->TxtReason = reasonLabel;

    // The cat already exists once the base set-up has returned. The raw pointer is kept for the
    // length of one test and owns nothing.
    cat = gm->LocalPet.Get();
    ASSERT_NE(cat, nullptr);
    // The input component is added here and linked by hand, so that tests can read whether a game
    // over has switched the player's control off.
    input = cat->gameObject()->AddComponent<PetInput>();
    cat->PetUserInput = input;
  }
  void TearDown() override {
    // The hook holds a lambda that captures this fixture, so it has to be removed before the
    // fixture is gone, or a later scene request would write into a dead vector.
    SessionHooks::SetLoadScene(nullptr);
    WorldFixture::TearDown();
  }

  GameObject* Prompt() const { return hud->CanvasDrive.Get(); }
  // Reads how many one-shots are playing at the moment, not how many were ever started. After a
  // long run of frames a test therefore takes a fresh reading before comparing.
  int Clicks() const { return audio->PlayingOneShots(); }

  /// A client on its way into a room: connected (connecting) and not offline,
  /// which is what makes the screen treat the run as multiplayer. Nothing
  /// listens on the port; the test ends long before the attempt times out.
  void GoOnline() {
    net::Network::SetOfflineMode(false);  // leaves the offline room: the session asks for the menu
    net::Network::SetServerAddress("127.0.0.1", 1);
    ASSERT_TRUE(net::Network::ConnectUsingSettings());
    ASSERT_TRUE(net::Network::IsConnected());
    ASSERT_FALSE(GameOverMenu::IsSinglePlayer());
    // Leaving the offline room has already recorded a request for the menu. It is dropped here so
    // that a later check of the list sees just what the test itself caused.
    loads.clear();
  }

  GameplayMenu* hud = nullptr;
  PauseMenu* pause = nullptr;
  Label* scoreLabel = nullptr;
  Label* reasonLabel = nullptr;
  PetController* cat = nullptr;
  PetInput* input = nullptr;
  // Scene names in the order they were asked for. No scene is really loaded, so the objects held
  // above stay valid after a retry or a menu click.
  std::vector<std::string> loads;
};

// --- Drive prompt ------------------------------------------------------------------------

TEST_F(GameScreensTest, ThePromptShowsExactlyInFramesThatAskedForIt) {
  EXPECT_FALSE(Prompt()->activeSelf()) << "hidden from the first frame";
  Frames(1);
  EXPECT_FALSE(Prompt()->activeSelf());

  // Two vehicles near the cat in the same frame: one prompt.
  hud->ToggleDriveCanvas(true);
  hud->ToggleDriveCanvas(true);
  // One frame turns the pending request into a visible prompt and clears it, so staying visible
  // takes a new request in every frame.
  Frames(1);
  EXPECT_TRUE(Prompt()->activeSelf());
  EXPECT_FALSE(hud->DrivePromptRequested()) << "the request is used up";

  // The cat walked away: gone in the next frame.
  Frames(1);
  EXPECT_FALSE(Prompt()->activeSelf());
}

// A request can be raised but not withdrawn within a frame. With two vehicles, one that is out of
// reach and passes false must not cancel the one beside the cat that passed true, whichever of
// them is updated last.
TEST_F(GameScreensTest, AFalseRequestNeitherShowsNorHidesThePrompt) {
  hud->ToggleDriveCanvas(false);
  Frames(1);
  EXPECT_FALSE(Prompt()->activeSelf());
  hud->ToggleDriveCanvas(true);
  hud->ToggleDriveCanvas(false);
  Frames(1);
  EXPECT_TRUE(Prompt()->activeSelf());
}

TEST_F(GameScreensTest, ARequestFromAnUpdateShowsInThatFrame) {
  // Plays a vehicle that asks from its own Update. The prompt has to appear in that same frame, so
  // the screen must apply requests after the updates that raise them; applying them earlier would
  // show the prompt one frame late and fail at frame 0.
  class Asker final : public Behaviour {
   public:
    Ref<GameplayMenu> Menu;
    bool Ask = true;
    void Update() override {
      if (Ask) Menu->ToggleDriveCanvas(true);
    }
  };
  auto* asker = world.CreateGameObject("Vehicle")->AddComponent<Asker>();
  asker->Menu = hud;
  for (int i = 0; i < 5; ++i) {
    Frames(1);
    EXPECT_TRUE(Prompt()->activeSelf()) << "frame " << i;
  }
  asker->Ask = false;
  Frames(1);
  EXPECT_FALSE(Prompt()->activeSelf());
}

// --- Pause --------------------------------------------------------------------------------

TEST_F(GameScreensTest, AlonePauseStopsGameTimeUntilItCloses) {
  // The manager takes over the mode, so from here on it is reached through ActiveGameMode.
  modeManager->EnableGameMode(std::make_unique<GameModeTime>());
  // Moves the mode clock off zero, so that a pause which reset the clock would be noticed as well
  // as one that let it run.
  Frames(5);
  const float clockBefore = modeManager->ActiveGameMode()->ElapsedTime();
  const float pointsBefore = GameSettings::Experience::CurrentPoints();

  hud->ShowPauseMenu();
  EXPECT_TRUE(pause->gameObject()->activeSelf());
  EXPECT_EQ(Clicks(), 1);
  EXPECT_FLOAT_EQ(Time::TimeScale(), 0.0f);
  EXPECT_FALSE(pause->TxtOnline->activeSelf()) << "alone nothing goes on";
  Frames(200);  // 4 s: enough for experience and for the clock to show
  EXPECT_FLOAT_EQ(modeManager->ActiveGameMode()->ElapsedTime(), clockBefore) << "the mode clock stands";
  EXPECT_FLOAT_EQ(GameSettings::Experience::CurrentPoints(), pointsBefore) << "no experience while paused";

  // Read again instead of expecting 1, since the click from opening may have finished during those
  // 200 frames. Closing is then measured against the present count.
  int clicks = Clicks();
  pause->Close();
  EXPECT_FALSE(pause->gameObject()->activeSelf());
  EXPECT_EQ(Clicks(), clicks) << "closing plays no sound";
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
  Frames(10);
  EXPECT_GT(modeManager->ActiveGameMode()->ElapsedTime(), clockBefore);
}

TEST_F(GameScreensTest, InARoomTheLevelGoesOnBehindPauseAndTheScreenSaysSo) {
  // Has to come before the pause screen opens, because the choice between stopping time and
  // showing the note depends on whether the run counts as single player.
  GoOnline();
  hud->ShowPauseMenu();
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
  EXPECT_TRUE(pause->TxtOnline->activeSelf());
  // The clock is compared with its own earlier value, so the check holds whatever time the mode
  // had gathered before.
  float before = modeManager->ActiveGameMode()->ElapsedTime();
  Frames(10);
  EXPECT_GT(modeManager->ActiveGameMode()->ElapsedTime(), before);
  pause->Close();
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
}

TEST_F(GameScreensTest, ThePauseControlOpensAndClosesThePauseScreen) {
  InputConfig c;
  // Real controllers and window events are shut out, which leaves the script below as the one
  // source of presses.
  c.openControllers = false;
  c.listenToEventPump = false;
  InputSystem inputSystem(world, c);
  std::string error;
  // The number at the start of each line is the frame of the press. Three frames take in the press
  // at 2, four more reach 7 and take in the one at 6, and the last four reach 11 and take in the
  // one at 10, which falls behind the game-over screen. The second press must work although the
  // time scale is 0 by then.
  auto script = InputScript::Parse("2 press Pause\n6 press Pause\n10 press Pause\n", &error);
  ASSERT_TRUE(script) << error;
  inputSystem.InstallScript(std::move(script));

  Frames(3);
  EXPECT_TRUE(pause->gameObject()->activeSelf()) << "Esc / Start opens it";
  EXPECT_FLOAT_EQ(Time::TimeScale(), 0.0f);
  Frames(4);
  EXPECT_FALSE(pause->gameObject()->activeSelf()) << "and closes it";
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);

  // Behind the game-over screen the control does nothing.
  gameOver->gameObject()->SetActive(true);
  Frames(4);
  EXPECT_FALSE(pause->gameObject()->activeSelf());
}

TEST_F(GameScreensTest, PauseMenuLeavesTheRoomThenLoadsTheMenu) {
  ASSERT_TRUE(net::Network::InRoom());
  // Activated directly and not through the gameplay screen, because opening it there plays a click
  // and the count below expects just the one from Menu.
  pause->gameObject()->SetActive(true);
  loads.clear();
  pause->Menu();
  EXPECT_FALSE(net::Network::InRoom());
  ASSERT_FALSE(loads.empty());
  // Leaving the room makes the session ask for the menu too, so the list may hold more than one
  // entry; the last one is what counts.
  EXPECT_EQ(loads.back(), "Menu");
  EXPECT_EQ(Clicks(), 1);
}

// --- Game over, alone ------------------------------------------------------------------------

struct ScoreCase {
  const char* name;
  int mode;  ///< 0 free, 1 time, 2 escape
  int score;
  // The text expected on the label; empty when the mode keeps no score.
  const char* shown;
};

// Adds the table's parameter to the screen fixture, so each row runs as a test of its own with a
// new world and an unset label.
class GameOverAloneTest : public GameScreensTest, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(GameOverAloneTest, ShowsTheScoreWhenTheModeHasOne) {
  std::unique_ptr<GameMode> mode;
  switch (GetParam().mode) {
    case 0: mode = std::make_unique<GameModeFree>(); break;
    case 1: mode = std::make_unique<GameModeTime>(); break;
    default: mode = std::make_unique<GameModeEscape>(); break;
  }
  // The free mode is given points as well, 40 in the table, to show that the label follows the
  // mode's score flag and not the number stored in it. The score is added before the mode is moved
  // into the manager, after which the local pointer is empty.
  mode->AddScore(GetParam().score);
  modeManager->EnableGameMode(std::move(mode));
  // A marked position, so that a respawn would show up as a changed place.
  cat->transform()->SetPosition({9, 0, 9});
  modeManager->SetGameOver();
  EXPECT_EQ(gameOver->ShowCount(), 1);
  EXPECT_TRUE(gameOver->gameObject()->activeSelf());
  EXPECT_EQ(scoreLabel->Text, GetParam().shown);
  EXPECT_FLOAT_EQ(Time::TimeScale(), 0.0f) << "the level froze behind the screen";
  EXPECT_EQ(cat->transform()->position(), Vector3(9, 0, 9)) << "no respawn alone";
  EXPECT_TRUE(input->m_isInputEnabled);
  EXPECT_TRUE(modeManager->ActiveGameMode()->IsOver()) << "the mode is not reset alone";
  // The freeze lives in the global time scale and would otherwise outlast this test.
  Time::SetTimeScale(1.0f);
}

// The zero row and the free row belong together: a timed run without points must show 0, while a
// mode without a score shows nothing. The lambda makes each row's name part of the test name, so
// names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, GameOverAloneTest,
                         ::testing::Values(ScoreCase{"FreeHasNoScore", 0, 40, ""}, ScoreCase{"TimeZero", 1, 0, "0"},
                                           ScoreCase{"Time", 1, 125, "125"}, ScoreCase{"Escape", 2, 75, "75"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Why it ended and how it went: who caught the cat, or that time ran out,
// and the score against the mode's stored best (run after run).
struct ReasonCase {
  const char* name;
  int mode;              ///< 1 time, 2 escape
  const char* caughtBy;  ///< "" for none
  int score;
  // Two lines joined by a newline: the reason first, then the score against the best.
  const char* shown;
};

TEST_F(GameScreensTest, GameOverSaysWhyAndHowItWent) {
  // The order of the rows matters, since each run leaves its best score for the next. The timed
  // runs go 40, 30, 55: 40 is stored, 30 falls short and shows the stored 40, and 55 replaces it.
  // The escape runs have a best of their own, which is why 20 counts as new although 55 is already
  // stored for the timed mode. The last row shows that a name without special wording is printed
  // as it is.
  const ReasonCase runs[] = {
      {"FirstTimedRun", 1, "", 40, "Time is up\nNew best: 40!"},
      {"WorseTimedRun", 1, "", 30, "Time is up\nBest: 40"},
      {"BetterTimedRun", 1, "", 55, "Time is up\nNew best: 55!"},
      {"CaughtByDad", 2, "Dad", 20, "Caught by Dad\nNew best: 20!"},
      {"CaughtByTheToddler", 2, "Toddler", 5, "Caught by the toddler\nBest: 20"},
      {"CaughtBySomeoneNew", 2, "Uncle", 0, "Caught by Uncle\nBest: 20"},
  };
  for (const ReasonCase& r : runs) {
    std::unique_ptr<GameMode> mode;
    if (r.mode == 1)
      mode = std::make_unique<GameModeTime>();
    else
      mode = std::make_unique<GameModeEscape>();
    mode->AddScore(r.score);
    // An empty string marks a run that nobody ended by catching the cat, and then the mode's
    // catcher is left unset.
    if (*r.caughtBy) mode->SetCaughtBy(r.caughtBy);
    modeManager->EnableGameMode(std::move(mode));
    modeManager->SetGameOver();
    EXPECT_EQ(reasonLabel->Text, r.shown) << r.name;
    // Closing the screen and restoring the time scale gives the next run the same starting state;
    // the stored best scores are meant to stay.
    gameOver->Close();
    Time::SetTimeScale(1.0f);
  }
  // The best scores are kept under the mode's name, so the two modes do not overwrite each other.
  EXPECT_EQ(GameSettings::BestScore("Time"), 55);
  EXPECT_EQ(GameSettings::BestScore("Escape"), 20);
}

TEST_F(GameScreensTest, RetryAloneReloadsTheLevelAndMenuKeepsTheRoom) {
  modeManager->SetGameOver();
  // Forgets requests from before the click, so that the exact sizes below count Retry and Menu
  // alone.
  loads.clear();
  gameOver->Retry();
  ASSERT_EQ(loads.size(), 1u);
  // Retry has no fixed level name: it asks for whichever scene is active.
  EXPECT_EQ(loads[0], world.ActiveScene().Name());
  EXPECT_EQ(Clicks(), 1);

  gameOver->Menu();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1], "Menu");
  EXPECT_TRUE(net::Network::InRoom()) << "the start menu drops the connection, not this screen";
  EXPECT_EQ(Clicks(), 2);
  gameOver->Close();
  EXPECT_FALSE(gameOver->gameObject()->activeSelf());
  EXPECT_EQ(Clicks(), 2) << "closing plays no sound";
  Time::SetTimeScale(1.0f);
}

// --- Game over, in a room --------------------------------------------------------------------

TEST_F(GameScreensTest, InARoomGameOverRespawnsTheCatFrozenAndRunsTheModeAgain) {
  // Being online has to be settled before the game over, which branches on it: alone the level
  // freezes, in a room the cat respawns and the mode starts again.
  GoOnline();
  auto time = std::make_unique<GameModeTime>();
  time->AddScore(30);
  modeManager->EnableGameMode(std::move(time));
  // Lets the mode clock run for a while, since the later check for zero would prove nothing on a
  // clock that had not started.
  Frames(30);
  cat->transform()->SetPosition({9, 0, 9});
  modeManager->SetGameOver();

  EXPECT_EQ(gameOver->ShowCount(), 1);
  EXPECT_TRUE(gameOver->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f) << "the others play on";
  bool atSpawn = false;
  // The spawn point is drawn at random, so any of them is accepted, within a small tolerance for
  // float error.
  for (Transform* s : spawns) atSpawn |= Vector3::Distance(cat->transform()->position(), s->position()) < 1e-4f;
  EXPECT_TRUE(atSpawn) << "moved to a spawn point";
  EXPECT_FALSE(input->m_isInputEnabled) << "frozen until retry";
  GameMode* mode = modeManager->ActiveGameMode();
  EXPECT_FALSE(mode->IsOver()) << "reset at once";
  EXPECT_FLOAT_EQ(mode->ElapsedTime(), 0.0f);
  EXPECT_EQ(mode->GetScore(), 30) << "the score carries on";
  EXPECT_EQ(scoreLabel->Text, "unset") << "the score label is not written in a room";

  Frames(10);
  EXPECT_TRUE(gameOver->gameObject()->activeSelf()) << "the screen waits for the player";
  EXPECT_FALSE(input->m_isInputEnabled);

  gameOver->Retry();
  EXPECT_TRUE(input->m_isInputEnabled);
  EXPECT_FALSE(gameOver->gameObject()->activeSelf());
  // GoOnline emptied the list, so a single request made since then would fail this.
  EXPECT_TRUE(loads.empty()) << "nothing reloads in a room";
}

// A second game over is ignored while the mode is still over, as it is when playing alone. In a
// room the mode is reset at once, so the second call ends a new run: two screens and two chat
// lines are right here, where one run would give one of each.
TEST_F(GameScreensTest, InARoomACatchIsAnnouncedOnceAndTheNextRunCanEndAgain) {
  GoOnline();
  modeManager->EnableGameMode(std::make_unique<GameModeEscape>());
  modeManager->SetGameOver();
  gameOver->Retry();
  modeManager->SetGameOver();
  EXPECT_EQ(gameOver->ShowCount(), 2) << "each run after a reset ends on its own";
  int caught = 0;
  for (const auto& line : chat->Entries()) caught += line.Message().find("got caught.") != std::string::npos;
  EXPECT_EQ(caught, 2);
}

// --- Message box ------------------------------------------------------------------------------

class MessageBoxTest : public WorldFixture {
 protected:
  // Builds the box switched off and links its label before awakening it, so it starts hidden and a
  // message is what brings it up.
  void SetUp() override {
    WorldFixture::SetUp();
    GameObject* go = world.CreateDormant(world.ActiveScene(), "MessageBox");
    go->SetActive(false);
    GameObject* text = world.CreateDormant(world.ActiveScene(), "Text", go->transform());
    text->AddComponent<Label>();
    box = go->AddComponent<MenuGameMessage>();
    box->TxtMessage = text->GetComponent<Label>();
    world.Awaken(go);
  }
  bool Up() const { return box->gameObject()->activeSelf(); }
  MenuGameMessage* box = nullptr;
};

TEST_F(MessageBoxTest, ShowsTheTextForTwoSecondsOfGameTime) {
  box->Init("Failed to connect.");
  EXPECT_TRUE(Up());
  EXPECT_EQ(box->TxtMessage->Text, "Failed to connect.");
  // The two checks sit on either side of the two seconds: 1.9 s is still inside, and 1.9 + 0.15 =
  // 2.05 s is outside. The gaps leave room for the size of a frame.
  RunSeconds(1.9f);
  EXPECT_TRUE(Up());
  RunSeconds(0.15f);
  EXPECT_FALSE(Up());
  EXPECT_FALSE(box->AutoClosePending());
}

TEST_F(MessageBoxTest, ASecondMessageGetsItsOwnFullTwoSeconds) {
  box->Init("first");
  RunSeconds(1.5f);
  // Has to restart the wait and not just swap the text. Counted from the first message, the old
  // wait would end at 2.0 s and the new one at 1.5 + 2 = 3.5 s; the checks fall at 3.4 s and 3.55
  // s.
  box->Init("second");
  EXPECT_EQ(box->TxtMessage->Text, "second");
  RunSeconds(1.9f);  // 3.4 s after the first message
  EXPECT_TRUE(Up());
  RunSeconds(0.15f);
  EXPECT_FALSE(Up());
}

TEST_F(MessageBoxTest, WaitsWhileGameTimeStandsStill) {
  box->Init("paused");
  Time::SetTimeScale(0.0f);
  // Frames go by for five seconds, but at a time scale of 0 none of that counts towards the wait.
  // The full two seconds are still due once the scale is back at 1.
  RunSeconds(5.0f);
  EXPECT_TRUE(Up());
  Time::SetTimeScale(1.0f);
  RunSeconds(2.05f);
  EXPECT_FALSE(Up());
}

TEST_F(MessageBoxTest, CloseHidesAtOnceAndALaterMessageStillShows) {
  box->Init("bye");
  // Leaves 1.5 s of the first wait when the box is closed. If Close did not cancel it, it would
  // run out during the 1.9 s below and hide the second message too early.
  RunSeconds(0.5f);
  box->Close();
  EXPECT_FALSE(Up());
  box->Close();  // closing a closed box is harmless
  box->Init("again");
  RunSeconds(1.9f);
  EXPECT_TRUE(Up()) << "the closed box's old wait does not cut the new one short";
  RunSeconds(0.15f);
  EXPECT_FALSE(Up());
}

// --- The shipped prefabs ------------------------------------------------------------------------

ComponentRegistry& FullRegistry() {
  // Filled on the first call and kept until the process ends, so the registration runs once and
  // the loaders of all tests can go on referring to the same registry.
  static ComponentRegistry* r = [] {
    auto* reg = new ComponentRegistry();
    game::RegisterEveryComponent(*reg);
    return reg;
  }();
  return *r;
}

/// The level's screens as the level places them (tools/levelgen/parts/
/// screens.json under "Level") plus the message box as a root object, clicked
/// through the UI.
class ScreenPrefabsTest : public ::testing::Test {
 protected:
  // The order matters. Settings, layers and the offline room are in place before the scene is
  // built and awakened, because the loader looks layer names up while building and the session
  // looks at the room when it starts.
  void SetUp() override {
    // An in-memory store keeps the run away from saved settings. The previous store is handed back
    // here and held until TearDown.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    ASSERT_TRUE(Layers::Load(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/physics.json"));
    net::Network::Reset();
    net::Network::Install(world);
    net::Network::SetOfflineMode(true);
    net::Network::CreateRoom("", {});
    SessionHooks::SetLoadScene([this](const std::string& name) { loads.push_back(name); });
    loader = std::make_unique<SceneLoader>(world, FullRegistry());
    loader->SetAssetRoot(std::string(ZEMBROLT_SOURCE_DIR) + "/assets");
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
    Display::SetHeadlessSize(1920, 1080);  // canvas scale 1
    ui = std::make_unique<UiSystem>(world, nullptr);
    // The manager names its game-over screen by path, so the prefab must be called Screens and sit
    // directly under Level for that link to be found. The other paths used in the tests rest on
    // the same names.
    std::string scene = R"({"objects": [
      {"name": "Level", "children": [
        {"name": "GameModeManager", "components": [{"type": "GameModeManager", "GameOver": "Level/Screens/GameOver"}]},
        {"name": "GameManager", "components": [{"type": "GameManager"}]},
        {"prefab": "UI_LevelScreens", "name": "Screens"}]},
      {"prefab": "UI_MessageBox", "name": "MessageBox"}]})";
    std::string error;
    ASSERT_TRUE(
        loader->BuildScene(world, SceneSource::Text("screens-test", scene), world.ActiveScene())->RunToEnd(&error))
        << error;
    // Awakened after the whole scene has been built, so that start-up code can find objects in any
    // part of the tree.
    for (GameObject* root : world.ActiveScene().RootObjects()) world.Awaken(root);
    world.Frame(0.02f);
  }
  void TearDown() override {
    // The UI works on the world, so it goes first. The scene hook captures this fixture and is
    // cleared next, before the shared state is put back.
    ui.reset();
    SessionHooks::SetLoadScene(nullptr);
    net::Network::Reset();
    Layers::ResetToDefault();
    Time::SetTimeScale(1.0f);
    SettingsStore::SetMain(std::move(m_oldStore));
  }
  GameObject* Find(const std::string& path) { return world.ActiveScene().Find(path); }
  /// Clicks a button by path and lets the click land (press and release).
  void Click(const std::string& path) {
    // A failed ASSERT leaves this helper only; the calling test goes on to its next line.
    GameObject* go = Find(path);
    ASSERT_NE(go, nullptr) << path;
    Button* b = go->GetComponent<Button>();
    ASSERT_NE(b, nullptr) << path;
    // Gives a screen that was just switched on a frame to settle before the click is aimed at its
    // button.
    world.Frame(0.02f);
    ASSERT_TRUE(ui->Click(*b)) << path;
    world.Frame(0.02f);
    world.Frame(0.02f);
  }

  // Declared before the loader and the UI, so it is destroyed after both, which were constructed
  // with a reference to it.
  World world;
  std::unique_ptr<SceneLoader> loader;
  std::unique_ptr<UiSystem> ui;
  std::vector<std::string> loads;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

TEST_F(ScreenPrefabsTest, TheButtonsReachTheirScreens) {
  // Gathers the log for the whole test. The loop at the end then fails on any line of Error level
  // or above, even if the screens themselves look right.
  LogCapture log;
  ASSERT_TRUE(Find("Level/Screens/GameplayMenu/DrivePrompt"));
  EXPECT_FALSE(Find("Level/Screens/GameplayMenu/DrivePrompt")->activeSelf());
  GameObject* pause = Find("Level/Screens/Pause");
  EXPECT_FALSE(pause->activeSelf());

  Click("Level/Screens/GameplayMenu/PauseButton");
  EXPECT_TRUE(pause->activeSelf());
  Click("Level/Screens/Pause/Panel/Resume");
  EXPECT_FALSE(pause->activeSelf());

  auto* modes = Find("Level/GameModeManager")->GetComponent<GameModeManager>();
  // The scene text gives the GameManager no link to its mode manager, so the session must have
  // found it by itself.
  ASSERT_EQ(GameManager::Instance()->ModeManager.Get(), modes);
  auto time = std::make_unique<GameModeTime>();
  time->AddScore(12);
  modes->EnableGameMode(std::move(time));
  modes->SetGameOver();
  GameObject* over = Find("Level/Screens/GameOver");
  EXPECT_TRUE(over->activeSelf());
  EXPECT_EQ(Find("Level/Screens/GameOver/Panel/Score")->GetComponent<Label>()->Text, "12");
  Time::SetTimeScale(1.0f);  // the loading screen would do this; clicks need frames
  Click("Level/Screens/GameOver/Panel/Retry");
  Click("Level/Screens/GameOver/Panel/Menu");
  // Compared as a whole list: one request for each click, Retry before Menu, and none from
  // elsewhere.
  EXPECT_EQ(loads, (std::vector<std::string>{world.ActiveScene().Name(), "Menu"}));
  for (const LogLine& l : log.Lines()) EXPECT_LT(l.level, LogLevel::Error) << l.context << ": " << l.text;
}

TEST_F(ScreenPrefabsTest, TheMessageBoxClosesFromItsButton) {
  LogCapture log;
  auto* box = Find("MessageBox")->GetComponent<MenuGameMessage>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->gameObject()->activeSelf());
  box->Init("Failed to create room: full");
  EXPECT_EQ(Find("MessageBox/Box/Text")->GetComponent<Label>()->Text, "Failed to create room: full");
  // The click takes three frames of 0.02 s, far less than the two seconds of the automatic close,
  // so it must be the button that hides the box.
  Click("MessageBox/Box/Close");
  EXPECT_FALSE(box->gameObject()->activeSelf());
  for (const LogLine& l : log.Lines()) EXPECT_LT(l.level, LogLevel::Error) << l.context << ": " << l.text;
}

}  // namespace
}  // namespace zb::game::testing
