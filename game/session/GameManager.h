#pragma once
// The level's session object: sets the session up, enables the room's game
// mode, spawns the local cat for everyone in the room, keeps the last-login
// time fresh, turns play time into experience and returns to the menu when
// the room or the connection is lost.

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"
#include "net/NetworkCallbacks.h"

namespace zb::game {

class PetController;
class GameStats;
class ChatMenu;
class GameModeManager;
class GameplayMenu;
class LocationRadar;

class GameManager : public Behaviour,
                    public net::ConnectionCallbacks,
                    public net::MatchmakingCallbacks,
                    public net::InRoomCallbacks,
                    public net::LobbyCallbacks {
  ZB_COMPONENT(GameManager)

 public:
  enum class EMap : int32_t { Level1 = 0 };
  enum class EMode : int32_t { Free = 0, Time = 1, Escape = 2 };

  /// The session object; found among the loaded objects (and initialised)
  /// when asked for before its own creation step ran.
  static GameManager* Instance();
  /// The local player's cat in the running session; null without a session
  /// or before the cat exists.
  static PetController* LocalCat();

  Ref<PetController> LocalPet;         ///< the local player's cat
  Ref<Component> MainCamera;           ///< the camera inside the local cat
  Ref<GameStats> Stats;                ///< score and time display
  Ref<ChatMenu> Chat;                  ///< chat window and log
  Ref<GameModeManager> ModeManager;    ///< owner of the active mode
  Ref<GameplayMenu> GameMenu;          ///< the in-level screen
  Ref<LocationRadar> Radar;            ///< marker of other cats' positions
  std::vector<Ref<Transform>> Spawns;  ///< spawn points of the level
  Vector3 BoundsMin{-1000, -5,
                    -1000};  ///< playable box, world units: a local cat outside it is put back on a spawn point
  Vector3 BoundsMax{1000, 1000, 1000};

  static constexpr float kSafeSpawnDistance = 6.0f;  ///< units a spawn point must be from every active person

  void Init();
  /// A random spawn point at least kSafeSpawnDistance from every active
  /// person; when none is, the one farthest from them. Null without spawns.
  Transform* GetRandomSpawnTransform() const;
  /// The point lies inside the playable box.
  bool InBounds(const Vector3& p) const;
  void SetLastLogin();
  void HandlePauseAndFocus(bool state);
  void LoadMenu();
  EMode ActiveMode() const { return m_activeMode; }
  bool InitDone() const { return m_initDone; }

  // Lifecycle
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void LateUpdate() override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnApplicationPause(bool paused) override;
  void Reflect(FieldVisitor& v) override;

  // Network events
  void OnPlayerEnteredRoom(const net::Player& player) override;
  void OnPlayerLeftRoom(const net::Player& player) override;
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnLeftRoom() override;

 private:
  Routine LastLoginTimer();

  EMode m_activeMode = EMode::Free;
  bool m_initDone = false;
  RoutineHandle m_coLastLogin;
};

}  // namespace zb::game
