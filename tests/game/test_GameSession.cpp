// The level's session: mode choice, spawning, experience, the last-login
// timer and the chat notices.
#include <optional>

#include "SessionFixture.h"
#include "game/progression/GameSettings.h"

using namespace zb;
using namespace zb::game;
using zb::game::testing::SessionFixture;

namespace {

class GameSessionTest : public SessionFixture {};

// One row of the mode table. The two fields about the room are separate because no room at all and
// a room without a mode property are different cases, and both have an empty roomMode.
struct ModeCase {
  std::optional<int> roomMode;  ///< none: not in a room
  bool inRoom;
  // Kept apart from the name below because the two can disagree: for room mode 7 the manager
  // reports 7 while the running mode is still the free one.
  GameManager::EMode expectedActive;
  std::string expectedModeName;
};

class ModeFromRoom : public SessionFixture, public ::testing::WithParamInterface<ModeCase> {};

}  // namespace

TEST_P(ModeFromRoom, ChoosesTheModeTheRoomNames) {
  const ModeCase& c = GetParam();
  // The room has to be entered before the level is built, since the mode is read from it during
  // start-up and checked without a frame in between.
  if (c.inRoom) EnterOfflineRoom(c.roomMode);
  BuildLevel();
  EXPECT_EQ(gm->ActiveMode(), c.expectedActive);
  ASSERT_NE(modeManager->ActiveGameMode(), nullptr);
  EXPECT_EQ(modeManager->ActiveGameMode()->GetModeName(), c.expectedModeName);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeFromRoom,
                         ::testing::Values(ModeCase{std::nullopt, false, GameManager::EMode::Free, "Free"},
                                           ModeCase{0, true, GameManager::EMode::Free, "Free"},
                                           ModeCase{1, true, GameManager::EMode::Time, "Time"},
                                           ModeCase{2, true, GameManager::EMode::Escape, "Escape"},
                                           // Unknown: nothing enabled, the initial free mode stays.
                                           ModeCase{7, true, static_cast<GameManager::EMode>(7), "Free"},
                                           // Missing property: our choice is the free mode.
                                           ModeCase{std::nullopt, true, GameManager::EMode::Free, "Free"}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) {
                           // Tested first because two rows have no roomMode. They become NoRoom
                           // and NoModeProperty, and the others take their number, as in Mode7, so
                           // all test names differ.
                           if (!i.param.inRoom) return std::string("NoRoom");
                           return i.param.roomMode ? "Mode" + std::to_string(*i.param.roomMode)
                                                   : std::string("NoModeProperty");
                         });

TEST_F(GameSessionTest, UnknownModeLeavesTheUnlistenedInitialModeInPlace) {
  EnterOfflineRoom(7);
  BuildLevel();
  modeManager->SetGameOver();
  EXPECT_EQ(gameOver->ShowCount(), 0) << "nobody listens to the initial mode";
}

TEST_F(GameSessionTest, InstanceAskedForEarlyInitialisesOnce) {
  EnterOfflineRoom(1);
  // An object that wakes before the session object asks for it first.
  struct EarlyAsker : Behaviour {
    GameManager* seen = nullptr;
    void Awake() override { seen = GameManager::Instance(); }
  };
  Scene& s = world.ActiveScene();
  // Children are added in the order asker, modes, manager. That order is the point of the test:
  // with the manager first, the asker would no longer be early.
  GameObject* root = world.CreateDormant(s, "Level");
  GameObject* asker = world.CreateDormant(s, "Asker", root->transform());
  auto* a = asker->AddComponent<EarlyAsker>();
  GameObject* modes = world.CreateDormant(s, "Modes", root->transform());
  modeManager = modes->AddComponent<GameModeManager>();
  GameObject* gmObj = world.CreateDormant(s, "GameManager", root->transform());
  gm = gmObj->AddComponent<GameManager>();
  // Behaviours wake in tree order: the asker's Awake runs before the
  // manager's, when the manager's GameManager is already findable.
  world.Awaken(root);
  EXPECT_EQ(a->seen, gm);
  // The address is kept so that a mode enabled a second time shows up below as a different object,
  // even if it had the same name.
  GameMode* first = modeManager->ActiveGameMode();
  EXPECT_EQ(first->GetModeName(), "Time");
  world.Frame(0.02f);
  EXPECT_EQ(modeManager->ActiveGameMode(), first) << "the creation step must not enable a second mode";
}

TEST_F(GameSessionTest, SpawnsTheLocalCatWithSkinAndHatAtASpawnPoint) {
  // Skin and hat are chosen before the level starts because they are sent along with the spawn.
  // They differ, 2 and 1, so a swapped order in the data would be caught: index 0 is the skin,
  // index 1 the hat.
  GameSettings::SetSelectedPetSkin(2);
  GameSettings::SetSelectedPetHat(1);
  EnterOfflineRoom(0);
  BuildLevel();
  world.Frame(0.02f);
  ASSERT_TRUE(gm->LocalPet);
  auto* view = gm->LocalPet->GetComponent<net::NetworkView>();
  ASSERT_EQ(view->InstantiationData().size(), 2u);
  EXPECT_EQ(net::ValueAsInt(&view->InstantiationData()[0]), 2);
  EXPECT_EQ(net::ValueAsInt(&view->InstantiationData()[1]), 1);
  Vector3 p = gm->LocalPet->transform()->position();
  bool atSpawn = false;
  for (auto* s : spawns) atSpawn |= Vector3::Distance(s->position(), p) < 1e-4f;
  EXPECT_TRUE(atSpawn);
  EXPECT_TRUE(net::Network::IsMessageQueueRunning());
}

TEST_F(GameSessionTest, PlayTimeEarnsOnePointPerSecond) {
  EnterOfflineRoom(0);
  BuildLevel();
  Frames(300, 0.0333f);  // ~10 s
  // 300 frames of 0.0333 s make 9.99 points. The tolerance of 0.05 allows for one frame more or
  // less.
  EXPECT_NEAR(GameSettings::Experience::CurrentPoints(), 300 * 0.0333f, 0.05f);
}

TEST_F(GameSessionTest, AfterAnOfflineGameOverNothingIsEarnedAndTheTimerStops) {
  EnterOfflineRoom(1);
  BuildLevel();
  Frames(3);
  modeManager->SetGameOver();
  EXPECT_EQ(Time::TimeScale(), 0.0f);
  float points = GameSettings::Experience::CurrentPoints();
  int64_t before = GameSettings::Session::OfflineTicks();  // 0: just saved
  // Moves the wall clock, which the time scale does not hold back, unlike the frames below.
  Clock::Advance(5 * Clock::kTicksPerSecond);
  // Plenty of frames for a running timer. A save in any of them would bring the offline time back
  // towards 0 and break the sum checked below.
  Frames(60);
  EXPECT_EQ(GameSettings::Experience::CurrentPoints(), points);
  // The timer did not save again: offline time kept growing.
  EXPECT_EQ(GameSettings::Session::OfflineTicks(), before + 5 * Clock::kTicksPerSecond);
}

TEST_F(GameSessionTest, LastLoginIsSavedEverySecondAndOnFocusLoss) {
  EnterOfflineRoom(0);
  BuildLevel();
  world.Frame(0.02f);
  EXPECT_EQ(GameSettings::Session::OfflineTicks(), 0);
  // The wall clock and the frame time are moved separately. After 0.5 s of frames the timer is
  // still waiting, so half a second of offline time shows; two more frames of 0.3 s bring it to
  // 1.1 s, it saves, and the value drops to 0.
  Clock::Advance(Clock::kTicksPerSecond / 2);
  Frames(1, 0.5f);  // the timer waits a full second
  EXPECT_EQ(GameSettings::Session::OfflineTicks(), Clock::kTicksPerSecond / 2);
  Frames(2, 0.3f);
  EXPECT_EQ(GameSettings::Session::OfflineTicks(), 0);
  Clock::Advance(Clock::kTicksPerSecond / 10);
  world.SendApplicationFocus(true);
  EXPECT_NE(GameSettings::Session::OfflineTicks(), 0) << "gaining focus does nothing";
  world.SendApplicationPause(true);
  EXPECT_EQ(GameSettings::Session::OfflineTicks(), 0);
}

TEST_F(GameSessionTest, JoinAndLeaveWriteOneGameLineEach) {
  EnterOfflineRoom(0);
  BuildLevel();
  net::Player p;
  p.ActorNumber = 2;
  p.NickName = "Milo";
  gm->OnPlayerEnteredRoom(p);
  ASSERT_EQ(chat->Entries().size(), 1u);
  EXPECT_EQ(chat->Entries()[0].Message(), "<color=red>Milo</color> joined.");
  gm->OnPlayerLeftRoom(p);
  ASSERT_EQ(chat->Entries().size(), 2u);
  EXPECT_EQ(chat->Entries()[1].Message(), "<color=red>Milo</color> disconnected.");
}

TEST_F(GameSessionTest, LosingTheRoomAsksForTheMenu) {
  std::vector<std::string> loads;
  SessionHooks::SetLoadScene([&](const std::string& n) { loads.push_back(n); });
  EnterOfflineRoom(0);
  BuildLevel();
  world.Frame(0.02f);
  // Leaving the room and being disconnected are two separate ways to the menu. Each must ask for
  // it once, hence two entries.
  net::Network::LeaveRoom();
  gm->OnDisconnected(net::DisconnectCause::Timeout);
  EXPECT_EQ(loads, (std::vector<std::string>{"Menu", "Menu"}));
  // The hook refers to the local list, so it must be gone before this function returns.
  SessionHooks::SetLoadScene(nullptr);
}

TEST_F(GameSessionTest, InstanceClearsWhenTheLevelGoes) {
  EnterOfflineRoom(0);
  BuildLevel();
  EXPECT_EQ(GameManager::Instance(), gm);
  World::Destroy(gm->gameObject());
  // The check waits for a whole frame, so Instance need not be cleared within Destroy itself.
  world.Frame(0.02f);
  EXPECT_EQ(GameManager::Instance(), nullptr);
}

// --- Safe spawns and the playable box ------------------------------------------------------

TEST_F(GameSessionTest, SpawnPointsNearAnActivePersonAreNotDrawn) {
  EnterOfflineRoom(0);
  BuildLevel();
  world.Frame(0.02f);
  // The level's spawns sit at x = 0, 1, 2; two people come up at the origin.
  for (int i = 0; i < 2; ++i) modeManager->Humans[static_cast<size_t>(i)]->gameObject()->SetActive(true);
  // Confirms that activating the two people put them on the list the spawn check goes by.
  ASSERT_EQ(EnemyHuman::AllHumans.size(), 2u);
  GameObject* far = world.CreateGameObject("FarSpawn");
  // Nine units from both people, while the other spawns are at most two away. With the later case
  // at 4, this places the required distance between 4 and 9.
  far->transform()->SetPosition({9, 0, 0});
  gm->Spawns.push_back(far->transform());
  // The draw is random, so one right answer would prove little; thirty in a row leave no real
  // chance of luck.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(gm->GetRandomSpawnTransform(), far->transform()) << "draw " << i;

  // None is far enough: the farthest one.
  far->transform()->SetPosition({4, 0, 0});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(gm->GetRandomSpawnTransform(), far->transform());

  // People who are not up do not count.
  for (auto& h : modeManager->Humans) h->gameObject()->SetActive(false);
  bool other = false;
  // With nobody up all four points are open again. Drawn evenly, forty draws would practically
  // never all hit the same one.
  for (int i = 0; i < 40; ++i) other |= gm->GetRandomSpawnTransform() != far->transform();
  EXPECT_TRUE(other);
}

TEST_F(GameSessionTest, ACatOutsideThePlayableBoxIsPutBackOnASpawnPoint) {
  EnterOfflineRoom(0);
  BuildLevel();
  world.Frame(0.02f);
  gm->BoundsMin = {-20, -3, -20};
  gm->BoundsMax = {20, 30, 20};
  PetController* cat = gm->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  // True if the cat stands on any of the spawn points, since which one it gets is left to chance.
  auto atSpawn = [&] {
    for (auto* s : spawns)
      if (Vector3::Distance(s->position(), cat->transform()->position()) < 1e-4f) return true;
    return false;
  };
  struct Case {
    const char* name;
    Vector3 at;
    bool putBack;
  };
  // Each of the first three rows breaks a single limit: -3.5 is below -3, 21 is above 20, and
  // -20.5 is below -20. The last two stay inside, with 19.5 under 20 and a height of 6 under 30,
  // and must be left where they are.
  const Case cases[] = {{"FallenBelowTheFloor", {1, -3.5f, 1}, true},
                        {"PastTheEastEdge", {21, 0, 0}, true},
                        {"PastTheSouthEdge", {0, 0, -20.5f}, true},
                        {"InsideNearTheEdge", {19.5f, 0, 19.5f}, false},
                        {"HighInATree", {5, 6, 5}, false}};
  for (const Case& c : cases) {
    cat->transform()->SetPosition(c.at);
    // One frame must be enough to put the cat back. The rows share one cat, but each sets its own
    // position first, so the row before has no effect.
    world.Frame(0.02f);
    EXPECT_EQ(atSpawn(), c.putBack) << c.name;
  }
}
