#pragma once
// The networking client the game talks to: connection, lobby, rooms, players,
// networked instantiation, remote procedures, events, the message-queue pause.
//
// Offline mode runs the same calls locally: a room of one, RPCs at once,
// nothing streamed. Online, the room client (net/transport) carries the calls to
// the room server; the game code is the same either way.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/SceneProvider.h"
#include "net/NetTypes.h"
#include "net/NetworkCallbacks.h"
#include "net/NetworkView.h"
#include "net/transport/ClientLink.h"

namespace zb {
class World;
}

namespace zb::net {

class RoomClient;

class Network {
 public:
  /// Builds a prefab by name at a pose and wakes it, calling `beforeAwake`
  /// on the built root first (view ids and instantiation data are set there,
  /// so Awake and Start already see them); null if there is no such prefab.
  /// The app installs the data layer's prefab loader here.
  using PrefabFactory = std::function<GameObject*(const std::string& name, const Vector3& pos, const Quaternion& rot,
                                                  const BeforeAwake& beforeAwake)>;

  /// Hooks the client into the world's frame (receive and send phases).
  static void Install(World& world);
  static void Uninstall();
  static void SetPrefabFactory(PrefabFactory factory);
  /// The room server to connect to (the settings store's "ServerHost" and
  /// "ServerPort" are read when this was never called, over ENet). Over a
  /// WebSocket link the port is the server's WebSocket port.
  static void SetServerAddress(const std::string& host, uint16_t port, LinkKind link = LinkKind::Enet);
  static std::string ServerHost();
  static uint16_t ServerPort();
  static LinkKind ServerLink();
  static constexpr uint16_t kDefaultPort = 45700;
  static constexpr uint16_t kDefaultWebSocketPort = 45702;
  /// Runs right before each ENet connection attempt with the address (the game
  /// starts an embedded room server there when nobody serves this machine).
  /// Time-outs and retries of the next connection (defaults suit a phone's network).
  static void SetClientSettings(const RoomClientSettings& settings);
  static void SetBeforeConnect(std::function<void(const std::string& host, uint16_t port)> fn);
  /// The live connection, or null (tests and tools look inside).
  static RoomClient* Client();
  /// Forgets rooms, views, callbacks and modes (tests, shutdown).
  static void Reset();

  // --- Connection --------------------------------------------------------------
  static bool OfflineMode();
  /// Turning it on while disconnected "connects" at once (connected-to-master
  /// callback); turning it off leaves the offline room.
  static void SetOfflineMode(bool offline);
  static bool ConnectUsingSettings();
  static void Disconnect();
  static bool IsConnected();
  static bool IsConnectedAndReady();
  /// The connection dropped in a room and the client is taking its place
  /// back (the room, its players and objects stay as they were meanwhile).
  static bool IsReconnecting();
  /// Counts the times a room was entered (joined, created or rejoined after a
  /// drop): game code that must catch up with what it missed compares it.
  static uint32_t RoomEntries();
  static ClientState State();
  /// While connecting: the running attempt (1, then 2, ... as failed ones are retried); 0 when none.
  static uint32_t ConnectAttempt();
  static std::string ServerAddress();

  // --- Lobby and rooms ---------------------------------------------------------
  static bool JoinLobby();
  static bool InLobby();
  static bool InRoom();
  static const Room* CurrentRoom();
  /// `name` empty lets the server choose a unique id.
  static bool CreateRoom(const std::string& name, const RoomOptions& options);
  /// `passwordHash` is checked by the server; empty for rooms without one.
  static bool JoinRoom(const std::string& name, const std::string& passwordHash = "");
  static bool LeaveRoom(bool becomeInactive = true);

  // --- Players -----------------------------------------------------------------
  static const Player* LocalPlayer();
  static bool IsMasterClient();
  static const std::string& NickName();
  static void SetNickName(const std::string& nick);
  static bool SetPlayerCustomProperties(const Hashtable& props);
  static bool SetRoomCustomProperties(const Hashtable& props);
  /// Master client only: the server closes that player's connection.
  static bool CloseConnection(int actorNumber);
  static const Hashtable& LocalPlayerProperties();

  // --- Objects -----------------------------------------------------------------
  /// Every player in the room gets a copy; the local copy is owned locally.
  static GameObject* Instantiate(const std::string& prefab, const Vector3& pos, const Quaternion& rot,
                                 uint8_t group = 0, ObjectArray data = {});
  /// Destroys a networked object on every copy (owner or master only).
  static void Destroy(GameObject* go);
  static NetworkView* GetView(int viewId);
  static void RegisterView(NetworkView* view);
  static void UnregisterView(NetworkView* view);

  // --- Calls and events ------------------------------------------------------------
  static void SendRpc(NetworkView* view, const std::string& method, RpcTarget target, RpcArgs args);
  static void RequestOwnership(NetworkView* view);
  static void TransferOwnership(NetworkView* view, int actorNumber);
  static bool RaiseEvent(uint8_t code, Value content, ReceiverGroup receivers, bool reliable);

  // --- Message queue -----------------------------------------------------------------
  /// While false, incoming messages are held, in order; the transport is
  /// still serviced so the connection survives a level load.
  static bool IsMessageQueueRunning();
  static void SetIsMessageQueueRunning(bool running);
  /// State updates per second that owned views write (default 10).
  static int SerializationRate();
  static void SetSerializationRate(int perSecond);

  // --- Callbacks -----------------------------------------------------------------
  template <typename T>
  static void AddCallbackTarget(T* target) {
    if constexpr (std::is_base_of_v<ConnectionCallbacks, T>) AddTarget(static_cast<ConnectionCallbacks*>(target));
    if constexpr (std::is_base_of_v<LobbyCallbacks, T>) AddTarget(static_cast<LobbyCallbacks*>(target));
    if constexpr (std::is_base_of_v<MatchmakingCallbacks, T>) AddTarget(static_cast<MatchmakingCallbacks*>(target));
    if constexpr (std::is_base_of_v<InRoomCallbacks, T>) AddTarget(static_cast<InRoomCallbacks*>(target));
    if constexpr (std::is_base_of_v<EventCallbacks, T>) AddTarget(static_cast<EventCallbacks*>(target));
  }
  template <typename T>
  static void RemoveCallbackTarget(T* target) {
    if constexpr (std::is_base_of_v<ConnectionCallbacks, T>) RemoveTarget(static_cast<ConnectionCallbacks*>(target));
    if constexpr (std::is_base_of_v<LobbyCallbacks, T>) RemoveTarget(static_cast<LobbyCallbacks*>(target));
    if constexpr (std::is_base_of_v<MatchmakingCallbacks, T>) RemoveTarget(static_cast<MatchmakingCallbacks*>(target));
    if constexpr (std::is_base_of_v<InRoomCallbacks, T>) RemoveTarget(static_cast<InRoomCallbacks*>(target));
    if constexpr (std::is_base_of_v<EventCallbacks, T>) RemoveTarget(static_cast<EventCallbacks*>(target));
  }

  // --- Used by backends to deliver what arrived (dispatch honours the pause) ---------
  struct Dispatcher;
  static Dispatcher& Incoming();

  /// Drains held messages while the queue runs; called in the receive phase.
  static void DispatchIncoming();
  /// Owned views write their streams when the send tick is due.
  static void WriteStreams();

 private:
  static void AddTarget(ConnectionCallbacks* t);
  static void AddTarget(LobbyCallbacks* t);
  static void AddTarget(MatchmakingCallbacks* t);
  static void AddTarget(InRoomCallbacks* t);
  static void AddTarget(EventCallbacks* t);
  static void RemoveTarget(ConnectionCallbacks* t);
  static void RemoveTarget(LobbyCallbacks* t);
  static void RemoveTarget(MatchmakingCallbacks* t);
  static void RemoveTarget(InRoomCallbacks* t);
  static void RemoveTarget(EventCallbacks* t);
};

/// Local work queued behind what arrived (in arrival order, honouring the pause).
struct Network::Dispatcher {
  /// Queues a closure that applies one incoming message to the client state
  /// and raises its callbacks. Runs when the message queue runs.
  void Push(std::function<void()> apply);
  size_t Pending() const;
};

}  // namespace zb::net
