/*
 * Sets up one level session and reacts to what happens in it. Awake claims the world's instance
 * slot and runs Init, which looks up the other session components and enables a game mode. Start
 * then creates the local cat at a spawn point and starts the login timer. From there on
 * LateUpdate, the focus and pause events and the room callbacks drive the object. Init can also
 * run before Awake, because Instance passes it to the lookup, and LocalPet is null until Start has
 * created the cat.
 */
#include "game/session/GameManager.h"

#include <algorithm>
#include <limits>

#include "engine/platform/SettingsStore.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "game/WorldInstance.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/progression/GameStats.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/GameplayMenu.h"
#include "game/world/EnemyHuman.h"
#include "game/world/LocationRadar.h"
#include "net/Network.h"

namespace zb::game {

// Null at either step ends in null: no session object, or a session whose cat is not there.
// Callers must check the result.
PetController* GameManager::LocalCat() {
  GameManager* gm = Instance();
  return gm ? gm->LocalPet.Get() : nullptr;
}

GameManager* GameManager::Instance() { return WorldInstance<GameManager>::GetOrFind(false, &GameManager::Init); }

void GameManager::Init() {
  // Both Awake and Instance can lead here. The flag is set before the work, so a nested call made
  // while a mode is being enabled returns at once instead of setting up twice.
  if (m_initDone) return;
  m_initDone = true;

  // A previous session may have ended frozen by a single-player game over.
  Time::SetTimeScale(1.0f);

  World* w = World::Current();
  Stats = w->FindObjectOfType<GameStats>();
  Chat = w->FindObjectOfType<ChatMenu>();
  ModeManager = w->FindObjectOfType<GameModeManager>();
  GameMenu = w->FindObjectOfType<GameplayMenu>();
  Radar = w->FindObjectOfType<LocationRadar>();

  SessionHooks::SetGlobalVolume(GameSettings::SoundVolume());

  GameModeManager* mm = ModeManager.Get();
  if (net::Network::InRoom()) {
    const net::Room* room = net::Network::CurrentRoom();
    bool ok = false;
    // The fallback 0 is also the number of the free mode, so only ok tells a missing or
    // non-integer property from a real 0.
    int mode = net::ValueAsInt(room->CustomProperties.Find(std::string_view("mode")), 0, &ok);
    if (!ok) {
      // Rooms are always made with "mode"; a foreign room without it plays free.
      Log::Warning("Room has no integer \"mode\" property; playing the free mode.");
      m_activeMode = EMode::Free;
      if (mm) mm->EnableGameMode(std::make_unique<GameModeFree>());
      return;
    }
    // Stored before the manager is checked, so ActiveMode answers even in a level without a mode
    // manager.
    m_activeMode = static_cast<EMode>(mode);
    if (!mm) return;
    switch (mode) {
      case 0: mm->EnableGameMode(std::make_unique<GameModeFree>()); break;
      case 1: mm->EnableGameMode(std::make_unique<GameModeTime>()); break;
      case 2: mm->EnableGameMode(std::make_unique<GameModeEscape>()); break;
      default: break;  // unknown: the manager keeps its initial free mode
    }
  } else {
    m_activeMode = EMode::Free;
    if (mm) mm->EnableGameMode(std::make_unique<GameModeFree>());
  }
}

Transform* GameManager::GetRandomSpawnTransform() const {
  // References that no longer resolve are dropped first, so the code below handles only usable
  // points and null is returned only when none is left.
  std::vector<Transform*> live;
  for (auto& s : Spawns)
    if (Transform* t = s.Get()) live.push_back(t);
  if (live.empty()) return nullptr;
  // Distance to the nearest active person, for every spawn point.
  auto nearestPerson = [](const Vector3& p) {
    // With no active person the distance stays infinite, which makes every spawn point count as
    // safe.
    float best = std::numeric_limits<float>::infinity();
    for (EnemyHuman* h : EnemyHuman::AllHumans)
      if (h && h->isActiveAndEnabled()) best = std::min(best, Vector3::Distance(h->transform()->position(), p));
    return best;
  };
  std::vector<Transform*> safe;
  Transform* farthest = live.front();
  // Distances are never negative, so -1 lets the first point win the first comparison. On a tie
  // the earlier point stays.
  float farthestDist = -1;
  for (Transform* t : live) {
    const float d = nearestPerson(t->position());
    if (d >= kSafeSpawnDistance) safe.push_back(t);
    if (d > farthestDist) farthest = t, farthestDist = d;
  }
  // With distances 2, 5 and 4 no point reaches 6, so the second one is returned. With 7, 3 and 9
  // the choice is random between the first and the third.
  if (safe.empty()) return farthest;
  return safe[static_cast<size_t>(Random::Range(0, static_cast<int>(safe.size())))];
}

// The faces of the box count as inside: with the default bounds a height of -5 is in and -5.1 is
// out. A NaN coordinate fails its comparisons and so counts as outside.
bool GameManager::InBounds(const Vector3& p) const {
  return p.x >= BoundsMin.x && p.y >= BoundsMin.y && p.z >= BoundsMin.z && p.x <= BoundsMax.x && p.y <= BoundsMax.y &&
         p.z <= BoundsMax.z;
}

void GameManager::SetLastLogin() { GameSettings::Session::SaveLastLogin(); }

// The state is true when the game becomes active, which needs no work. Only the change to inactive
// saves the login time and asks for a checkpoint.
void GameManager::HandlePauseAndFocus(bool state) {
  if (state) return;
  GameSettings::Session::SaveLastLogin();
  SettingsStore::Main().RequestCheckpoint();  // paused or in the background: nobody waits on it
}

void GameManager::LoadMenu() { SessionHooks::LoadScene("Menu"); }

void GameManager::Awake() {
  WorldInstance<GameManager>::Claim(this);
  Init();
}

void GameManager::Start() {
  net::Network::SetIsMessageQueueRunning(true);

  // The skin comes first and the hat second, both as 32-bit integers. Code that reads this array
  // has to use the same order and types.
  net::ObjectArray data{net::Value(static_cast<int32_t>(GameSettings::SelectedPetSkin())),
                        net::Value(static_cast<int32_t>(GameSettings::SelectedPetHat()))};
  Vector3 pos;
  Quaternion rot;
  if (Transform* spawn = GetRandomSpawnTransform()) {
    pos = spawn->position();
    rot = spawn->rotation();
  } else {
    Log::Write(LogLevel::Warning, gameObject()->Path(), "No spawn points; the cat starts at the origin.");
  }
  // If creation fails, LocalPet and MainCamera are left unset. LocalCat then gives null and
  // LateUpdate skips its bounds check.
  if (GameObject* cat = net::Network::Instantiate("cu_cat", pos, rot, 0, std::move(data))) {
    MainCamera = SessionHooks::FindCamera(cat);
    LocalPet = cat->GetComponentInChildren<PetController>(true);
  }
  m_coLastLogin = StartRoutine(LastLoginTimer());
}

// Saves before the first wait, so the time is fresh as soon as the level starts. The loop has no
// exit of its own.
Routine GameManager::LastLoginTimer() {
  while (true) {
    SetLastLogin();
    co_await WaitForSeconds{1.0f};
  }
}

// Registration follows the enabled state, so each AddCallbackTarget here is paired with the
// removal in OnDisable.
void GameManager::OnEnable() { net::Network::AddCallbackTarget(this); }
void GameManager::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void GameManager::OnDestroy() { WorldInstance<GameManager>::Release(this); }

void GameManager::LateUpdate() {
  GameSettings::Experience::EarnPoints(Time::DeltaTime());
  // Fallen off the level or run out of it: back to a spawn point, as after a catch.
  PetController* pet = LocalPet.Get();
  // A pending teleport is left alone. Without that test a cat still waiting to be moved would be
  // given a new random spawn point on each frame it stays outside the box.
  if (pet && !pet->TeleportPending() && !InBounds(pet->transform()->position()))
    if (Transform* spawn = GetRandomSpawnTransform()) pet->Teleport(spawn->position(), spawn->rotation());
}

void GameManager::OnApplicationFocus(bool hasFocus) { HandlePauseAndFocus(hasFocus); }
// The flag is inverted because the shared handler expects true for active: paused = true arrives
// there as false and triggers the save.
void GameManager::OnApplicationPause(bool paused) { HandlePauseAndFocus(!paused); }

void GameManager::OnPlayerEnteredRoom(const net::Player& player) {
  if (ChatMenu* chat = Chat.Get())
    chat->AddToChatLog(ChatMenu::EChatLogType::Game, player.NickName, Loc::Text("chat.joined"));
}

void GameManager::OnPlayerLeftRoom(const net::Player& player) {
  // A dropped player keeps its place for a while and may come back.
  if (ChatMenu* chat = Chat.Get())
    chat->AddToChatLog(ChatMenu::EChatLogType::Game, player.NickName,
                       Loc::Text(player.IsInactive ? "chat.lost_connection" : "chat.disconnected"));
}

void GameManager::OnDisconnected(net::DisconnectCause) { LoadMenu(); }
void GameManager::OnLeftRoom() { LoadMenu(); }

void GameManager::Reflect(FieldVisitor& v) {
  v.Field("Spawns", Spawns);
  v.Field("BoundsMin", BoundsMin);
  v.Field("BoundsMax", BoundsMax);
}

}  // namespace zb::game
