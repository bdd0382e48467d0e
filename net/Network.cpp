/*
 * Keeps the networking state in one static record and serves the game through static Network
 * functions, either over a RoomClient connection or in an offline room with a single local player.
 * After Install, the receive hook services the client each frame and DispatchIncoming runs queued
 * closures, then passes polled events to ApplyEvent, whose Handle overloads update the record and
 * raise the callbacks. The send hook writes the streams of locally controlled views. Online lobby
 * and room requests set a passing state such as Joining, which the server's answer settles later;
 * offline the same calls finish, callbacks included, before they return.
 */
#include "net/Network.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/SettingsStore.h"
#include "net/SendTimer.h"
#include "net/transport/RoomClient.h"

namespace zb::net {
namespace {

constexpr int kOfflineViewIdsPerActor = 1000;  // actor n allocates n*1000+1 .. n*1000+999

// The one instance lives in S(), and Reset assigns a fresh one over it, so the default of a field
// added here must suit a client that has not connected yet.
struct NetState {
  bool offline = false;
  ClientState state = ClientState::Disconnected;
  // Kept beside state because a room join turns InLobby into Joining; when the join fails, this
  // flag still tells which of the two states to go back to.
  bool inLobby = false;
  // Null outside a room. Online it is a copy of the client's mirror, refreshed by
  // SyncRoomFromMirror; offline it is the only record of the room.
  std::unique_ptr<Room> room;
  // ActorNumber is 0 outside a room, while the nickname and custom properties outlast rooms and
  // disconnects.
  Player local;
  std::unique_ptr<RoomClient> client;
  std::string serverHost;
  uint16_t serverPort = 0;
  LinkKind serverLink = LinkKind::Enet;
  // False until SetServerAddress is called; until then host and port come from the settings store
  // or the defaults, and the link is Enet.
  bool serverSet = false;
  bool createdRoom = false;
  std::function<void(const std::string&, uint16_t)> beforeConnect;
  RoomClientSettings clientSettings;
  Network::PrefabFactory factory;
  // Raw pointers by view id. A view has to leave through UnregisterView before it dies, or the
  // next stream write follows a dead pointer.
  std::map<int, NetworkView*> views;

  std::vector<ConnectionCallbacks*> connection;
  std::vector<LobbyCallbacks*> lobby;
  std::vector<MatchmakingCallbacks*> matchmaking;
  std::vector<InRoomCallbacks*> inRoom;
  std::vector<EventCallbacks*> events;

  std::deque<std::function<void()>> incoming;
  bool queueRunning = true;
  int serializationRate = 10;
  SendTimer sendTimer;
  // Restarts at 1 with every offline room, so the first view created there gets 1 * 1000 + 1 =
  // 1001.
  int nextOfflineView = 1;
  // Counts online joins and rejoins alike; entering an offline room leaves it unchanged.
  uint32_t roomEntries = 0;

  World* world = nullptr;
  int hookReceive = 0, hookSend = 0;
};

// Built on the first call, so it is ready even for code that registers a target during static
// initialisation.
NetState& S() {
  static NetState s;
  return s;
}

// The vector passed must be the live list, since each target is looked up there again just before
// its call. One removed by an earlier callback in the round is skipped without its pointer being
// followed, and one added during the round waits for the next.
template <typename T, typename Fn>
void Raise(const std::vector<T*>& targets, Fn fn) {
  auto copy = targets;  // a callback may add or remove targets
  for (T* t : copy)
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) fn(t);
}

// Null and repeated targets are ignored, so a target registered twice still hears each callback
// once.
template <typename T>
void AddUnique(std::vector<T*>& v, T* t) {
  if (t && std::find(v.begin(), v.end(), t) == v.end()) v.push_back(t);
}
template <typename T>
void RemoveAll(std::vector<T*>& v, T* t) {
  std::erase(v, t);
}

// Fills the local record before Players takes its copy, so the list shows actor 1 as local and as
// master. The state is InRoom before the callbacks run, so they can already read the room and
// create objects in it.
void EnterOfflineRoom(const std::string& name, const RoomOptions& options, bool created) {
  NetState& s = S();
  s.room = std::make_unique<Room>();
  s.room->Name = name.empty() ? "offline" : name;
  s.room->CustomProperties = options.CustomRoomProperties;
  s.room->MaxPlayers = options.MaxPlayers;
  s.room->IsOpen = options.IsOpen;
  s.room->IsVisible = options.IsVisible;
  s.room->IsOffline = true;
  s.local.ActorNumber = 1;
  s.local.IsLocal = true;
  s.local.IsMasterClient = true;
  s.room->MasterClientId = 1;
  s.room->Players = {s.local};
  s.state = ClientState::InRoom;
  s.nextOfflineView = 1;
  if (created) Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnCreatedRoom(); });
  Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnJoinedRoom(); });
}

// A null value deletes its key, other values overwrite, and keys not mentioned stay. For example
// {a: 1, b: 2} merged with {a: null, c: 3} gives {b: 2, c: 3}.
void MergeProperties(Hashtable& into, const Hashtable& changes) {
  for (auto& e : changes.Entries) {
    if (e.Val.IsNull())
      into.Erase(e.Key);
    else
      into.Set(e.Key, e.Val);
  }
}

// Decides between the server path and the local path in most requests. The offline test comes
// first because a client object from an earlier connection may still be held while offline mode is
// on.
bool Online() { return !S().offline && S().client && S().client->IsConnected(); }

// Needs a client. An existing Room object is reused, so a pointer from CurrentRoom survives the
// call, but Players is rebuilt and pointers from GetPlayer do not.
void SyncRoomFromMirror() {
  NetState& s = S();
  const RoomState& m = s.client->Room();
  if (!s.room) s.room = std::make_unique<Room>();
  s.room->Name = m.Id;
  s.room->CustomProperties = m.Properties;
  s.room->MaxPlayers = m.MaxPlayers;
  s.room->IsOpen = m.Open;
  s.room->IsVisible = m.Visible;
  s.room->IsOffline = false;
  s.room->MasterClientId = m.MasterActor;
  s.room->Players.clear();
  for (const RoomActorState& a : m.Actors) {
    Player p;
    p.ActorNumber = a.Nr;
    p.NickName = a.Nickname;
    p.CustomProperties = a.Properties;
    p.IsLocal = a.Nr == m.LocalActor;
    p.IsMasterClient = a.Nr == m.MasterActor;
    p.IsInactive = a.Inactive;
    s.room->Players.push_back(std::move(p));
  }
  // Only the number and the master flag are taken over. Nickname and custom properties of the
  // local record are kept by their setters and by Handle for player properties.
  s.local.ActorNumber = m.LocalActor;
  s.local.IsMasterClient = m.LocalActor == m.MasterActor;
}

// Reads the game's copy of the room, so the answer is as old as the last SyncRoomFromMirror: a
// joining player is looked up after the sync, a leaving one before it. An unknown actor yields a
// record with nothing but its number.
Player PlayerFromMirror(int actorNr) {
  NetState& s = S();
  if (s.room)
    if (const Player* p = s.room->GetPlayer(actorNr)) return *p;
  Player p;
  p.ActorNumber = actorNr;
  return p;
}

// Declared here because EndPendingClose drains events ahead of the point where the Handle
// overloads are defined.
void ApplyEvent(const ClientEvent& ev);

}  // namespace

// =============================================================================
// Records
// =============================================================================

const Player* Room::GetPlayer(int actorNumber) const {
  for (auto& p : Players)
    if (p.ActorNumber == actorNumber) return &p;
  return nullptr;
}

// The ok flag separates a stored value from a fallback that looks the same: with fallback 0, an
// int32 of 0 returns 0 and sets ok to true, while a string returns 0 and sets it to false.
int ValueAsInt(const Value* v, int fallback, bool* ok) {
  if (ok) *ok = false;
  if (!v) return fallback;
  if (auto* i = v->TryGet<int32_t>()) {
    if (ok) *ok = true;
    return *i;
  }
  if (auto* b = v->TryGet<uint8_t>()) {
    if (ok) *ok = true;
    return *b;
  }
  return fallback;
}

const std::string* ValueAsString(const Value* v) { return v ? v->TryGet<std::string>() : nullptr; }

// =============================================================================
// Set-up
// =============================================================================

void Network::Install(World& world) {
  NetState& s = S();
  // A second set of hooks in the same world would service the client and dispatch twice a frame,
  // so a repeated call does nothing.
  if (s.world == &world) return;
  s.world = &world;
  s.hookReceive = world.AddHook(FramePhase::NetworkReceive, [] {
    // Serviced every frame, also while the queue is paused, so the
    // connection survives a level load.
    if (S().client) S().client->Service(0);
    DispatchIncoming();
  });
  s.hookSend = world.AddHook(FramePhase::NetworkSend, [] { WriteStreams(); });
}

void Network::Uninstall() {
  NetState& s = S();
  // The world may be gone before networking is shut down, so the stored pointer is checked for
  // life before the hooks are removed through it.
  if (World::IsLive(s.world)) {
    s.world->RemoveHook(s.hookReceive);
    s.world->RemoveHook(s.hookSend);
  }
  s.world = nullptr;
}

void Network::SetPrefabFactory(PrefabFactory factory) { S().factory = std::move(factory); }
// Takes precedence over the settings store from here on. The address is handed to a client only in
// ConnectUsingSettings, so a running connection keeps its endpoint although ServerAddress reports
// the new one at once.
void Network::SetServerAddress(const std::string& host, uint16_t port, LinkKind link) {
  S().serverHost = host;
  S().serverPort = port;
  S().serverLink = link;
  S().serverSet = true;
}

LinkKind Network::ServerLink() { return S().serverSet ? S().serverLink : LinkKind::Enet; }

std::string Network::ServerHost() {
  if (S().serverSet) return S().serverHost;
  if (SettingsStore::HasMain()) return SettingsStore::Main().GetString("ServerHost", "127.0.0.1");
  return "127.0.0.1";
}

uint16_t Network::ServerPort() {
  if (S().serverSet) return S().serverPort;
  int port = SettingsStore::HasMain() ? SettingsStore::Main().GetInt("ServerPort", kDefaultPort) : kDefaultPort;
  // The range is tested before narrowing: a stored 70000 would otherwise wrap to 4464 in 16 bits.
  // Zero, negative and too large values all give the default port.
  return (port > 0 && port < 65536) ? static_cast<uint16_t>(port) : kDefaultPort;
}

// Null before the first ConnectUsingSettings and after Reset. A closed client stays here until the
// next attempt replaces it.
RoomClient* Network::Client() { return S().client.get(); }
// Handed to a client when ConnectUsingSettings builds it, so set this before connecting.
void Network::SetClientSettings(const RoomClientSettings& settings) { S().clientSettings = settings; }
void Network::SetBeforeConnect(std::function<void(const std::string&, uint16_t)> fn) {
  S().beforeConnect = std::move(fn);
}

// The disconnect and the hook removal need the client and world that the fresh NetState drops, so
// they come first. Targets, views, queued closures, prefab factory and server address all go and
// must be set again; only the nickname is carried over.
void Network::Reset() {
  NetState& s = S();
  if (s.client) s.client->Disconnect();
  Uninstall();
  std::string nick = s.local.NickName;
  s = NetState{};
  s.local.NickName = nick;
}

// =============================================================================
// Connection
// =============================================================================

bool Network::OfflineMode() { return S().offline; }

namespace {

/// Back on the start screen and straight into single-player or online
/// again: the close sent on the way back need not wait for the server's
/// answer (on a lossy network that answer may take seconds, or never come).
void EndPendingClose() {
  NetState& s = S();
  if (s.state != ClientState::Disconnecting || !s.client) return;
  s.client->FinishDisconnect();
  ClientEvent ev;
  // Polls directly, whether or not the message queue is paused, so that the disconnect event sets
  // the state to Disconnected before the caller tests it. Its callbacks therefore run inside
  // SetOfflineMode or ConnectUsingSettings.
  for (int i = 0; i < 4096 && s.client->Poll(ev); ++i) ApplyEvent(ev);
}

}  // namespace

// Going offline imitates a finished connection: the state becomes ConnectedToMaster and the
// matching callback runs, so menu code can take the same path as online. Going back drops the room
// and the actor number without raising any callback.
void Network::SetOfflineMode(bool offline) {
  NetState& s = S();
  if (offline == s.offline) return;
  if (offline) {
    EndPendingClose();
    if (s.state != ClientState::Disconnected && !s.offline) {
      Log::Error("Offline mode can't start while connected; disconnect first.");
      return;
    }
    s.offline = true;
    s.state = ClientState::ConnectedToMaster;
    s.local.IsLocal = true;
    Raise(s.connection, [](ConnectionCallbacks* c) { c->OnConnectedToMaster(); });
  } else {
    s.offline = false;
    s.room.reset();
    s.inLobby = false;
    s.local.ActorNumber = 0;
    s.local.IsMasterClient = false;
    s.state = ClientState::Disconnected;
  }
}

// True means only that the attempt has started. The outcome comes later as EvConnected or
// EvDisconnected, when the events are dispatched.
bool Network::ConnectUsingSettings() {
  NetState& s = S();
  if (s.offline) {
    Log::Error("ConnectUsingSettings: offline mode is on.");
    return false;
  }
  EndPendingClose();
  if (s.state != ClientState::Disconnected) return false;
  // Each attempt gets its own client, so events still queued in the previous one cannot reach the
  // new session.
  s.client = std::make_unique<RoomClient>(s.clientSettings);
  s.state = ClientState::Connecting;
  std::string host = ServerHost();
  uint16_t port = ServerPort();
  const LinkKind link = ServerLink();
  // Runs ahead of Connect with the very host and port about to be used, and for Enet links only.
  if (s.beforeConnect && link == LinkKind::Enet) s.beforeConnect(host, port);
  Log::Info("Connecting to {}", ServerAddress());
  // A refused start queues its own disconnect event, delivered like any other.
  return s.client->Connect(host, port, s.local.NickName, link);
}

// Offline this just ends offline mode. Online the state stays Disconnecting, with the room still
// set, until the disconnect event is applied and OnDisconnected is raised.
void Network::Disconnect() {
  NetState& s = S();
  if (s.offline) {
    SetOfflineMode(false);
    return;
  }
  if (s.client && s.state != ClientState::Disconnected) {
    s.state = ClientState::Disconnecting;
    s.client->Disconnect();
  }
}

uint32_t Network::ConnectAttempt() {
  const NetState& s = S();
  return s.client && s.state == ClientState::Connecting ? s.client->ConnectAttempt() : 0;
}

// True in every state but Disconnected, so also while Connecting or Disconnecting. Ask
// IsConnectedAndReady before making a request.
bool Network::IsConnected() { return S().offline || S().state != ClientState::Disconnected; }
// Only settled states count. Joining and Leaving give false, which keeps CreateRoom and JoinRoom
// from overlapping a request that is still pending; being in a room counts as ready, so those two
// test for a room separately.
bool Network::IsConnectedAndReady() {
  auto st = S().state;
  return S().offline || st == ClientState::ConnectedToMaster || st == ClientState::InLobby || st == ClientState::InRoom;
}
ClientState Network::State() { return S().state; }
uint32_t Network::RoomEntries() { return S().roomEntries; }
bool Network::IsReconnecting() { return !S().offline && S().client && S().client->Rejoining(); }
std::string Network::ServerAddress() { return FormatServerEndpoint({ServerLink(), ServerHost(), ServerPort()}); }

// =============================================================================
// Lobby and rooms
// =============================================================================

bool Network::JoinLobby() {
  NetState& s = S();
  if (s.offline) {
    Log::Warning("JoinLobby is not available in offline mode.");
    return false;
  }
  // The state moves to JoiningLobby at once, so a second call before the answer arrives fails this
  // test and sends nothing.
  if (!Online() || s.state != ClientState::ConnectedToMaster) return false;
  s.state = ClientState::JoiningLobby;
  return s.client->JoinLobby();
}

bool Network::InLobby() { return S().inLobby; }
// The room pointer alone is not enough: after an online LeaveRoom it stays set until the server
// answers, while the state is already Leaving.
bool Network::InRoom() { return S().room != nullptr && S().state == ClientState::InRoom; }
const Room* Network::CurrentRoom() { return S().room.get(); }

// Offline, OnCreatedRoom and OnJoinedRoom run before this returns. Online, a true result says only
// that the request was passed on; those callbacks, or OnCreateRoomFailed, follow when the answer
// is dispatched.
bool Network::CreateRoom(const std::string& name, const RoomOptions& options) {
  NetState& s = S();
  if (s.offline) {
    if (s.room) {
      Log::Error("CreateRoom: already in a room.");
      return false;
    }
    EnterOfflineRoom(name, options, true);
    return true;
  }
  if (!Online() || !IsConnectedAndReady() || s.room) {
    Log::Error("CreateRoom: not connected and ready.");
    return false;
  }
  CreateRoomRequest req;
  req.RoomId = name;
  req.Properties = options.CustomRoomProperties;
  // "pw" may carry the hash: the server takes it out, keeps it private and
  // lists only a lock marker.
  req.PasswordHash = options.PasswordHash;
  req.LobbyProperties.assign(options.CustomRoomPropertiesForLobby.begin(), options.CustomRoomPropertiesForLobby.end());
  req.MaxPlayers = options.MaxPlayers;
  req.Visible = options.IsVisible;
  req.Open = options.IsOpen;
  // The option is an int but the request holds 16 bits, so it is clamped before the cast: 70000
  // becomes 65535 and -5 becomes 0 instead of wrapping round.
  req.PlayerTtl = uint16_t(std::clamp(options.PlayerTtl, 0, 65535));
  s.state = ClientState::Joining;
  s.createdRoom = true;
  return s.client->CreateRoom(req);
}

bool Network::JoinRoom(const std::string& name, const std::string& passwordHash) {
  NetState& s = S();
  if (s.offline) {
    if (s.room) return false;
    // Any name works offline. The room is made on the spot with default options, and because it
    // counts as joined, OnCreatedRoom is not raised.
    EnterOfflineRoom(name, RoomOptions{}, false);
    return true;
  }
  if (!Online() || !IsConnectedAndReady() || s.room) {
    Log::Error("JoinRoom: not connected and ready.");
    return false;
  }
  s.state = ClientState::Joining;
  s.createdRoom = false;
  return s.client->JoinRoom(name, passwordHash);
}

bool Network::LeaveRoom(bool becomeInactive) {
  NetState& s = S();
  if (!s.room) return false;
  // The room is dropped before the callback, so a target may enter another one from OnLeftRoom.
  // Online the same step waits for EvRoomLeft, which also raises OnConnectedToMaster; here
  // OnLeftRoom comes alone.
  if (s.offline) {
    s.room.reset();
    s.local.ActorNumber = 0;
    s.state = ClientState::ConnectedToMaster;
    Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnLeftRoom(); });
    return true;
  }
  if (!Online()) return false;
  s.state = ClientState::Leaving;
  return s.client->LeaveRoom(becomeInactive);
}

// =============================================================================
// Players
// =============================================================================

const Player* Network::LocalPlayer() { return &S().local; }
bool Network::IsMasterClient() {
  NetState& s = S();
  if (s.offline) return true;
  // Outside a room the actor number is 0, and the last test keeps that from matching a room whose
  // MasterClientId is still 0.
  return s.room && s.room->MasterClientId == s.local.ActorNumber && s.local.ActorNumber != 0;
}
const std::string& Network::NickName() { return S().local.NickName; }

void Network::SetNickName(const std::string& nick) {
  NetState& s = S();
  s.local.NickName = nick;
  // Players holds copies of the local record, so the name is changed there too; otherwise the list
  // would show the old one until the next sync.
  if (s.room)
    for (auto& p : s.room->Players)
      if (p.IsLocal) p.NickName = nick;
  if (Online()) s.client->SetNickname(nick);
}

const Hashtable& Network::LocalPlayerProperties() { return S().local.CustomProperties; }

bool Network::SetPlayerCustomProperties(const Hashtable& props) {
  NetState& s = S();
  // Merged before any test, so the values are kept even without a connection, and Handle for
  // EvConnected sends them later. In an online room the entry in Players changes only when the
  // server's event comes back.
  MergeProperties(s.local.CustomProperties, props);
  if (Online() && !s.room) return s.client->SetPlayerProperties(props);  // the server keeps them across rooms
  if (!s.room) return true;                                              // kept locally and sent once connected
  if (s.offline) {
    for (auto& p : s.room->Players)
      if (p.IsLocal) p.CustomProperties = s.local.CustomProperties;
    // A copy, because a callback may set properties again and change the local record while the
    // round is still going on.
    Player me = s.local;
    Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnPlayerPropertiesUpdate(me, props); });
    return true;
  }
  return Online() && s.client->SetPlayerProperties(props);
}

// Online the room's copy stays as it was until EvRoomProperties arrives, so reading a value back
// right after a true result still gives the old one. Offline the change and its callback happen
// within the call.
bool Network::SetRoomCustomProperties(const Hashtable& props) {
  NetState& s = S();
  if (!s.room) return false;
  if (s.offline) {
    MergeProperties(s.room->CustomProperties, props);
    Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnRoomPropertiesUpdate(props); });
    return true;
  }
  return Online() && s.client->SetRoomProperties(props);
}

bool Network::CloseConnection(int actorNumber) {
  NetState& s = S();
  if (!s.room || s.offline) return false;
  if (!IsMasterClient()) {
    Log::Error("CloseConnection: only the master client may kick players.");
    return false;
  }
  return Online() && s.client->Kick(actorNumber);
}

// =============================================================================
// Objects
// =============================================================================

GameObject* Network::Instantiate(const std::string& prefab, const Vector3& pos, const Quaternion& rot, uint8_t group,
                                 ObjectArray data) {
  NetState& s = S();
  if (!s.room) {
    Log::Error("Failed to instantiate \"{}\": the client must be in a room.", prefab);
    return nullptr;
  }
  if (!s.factory) {
    Log::Error("Failed to instantiate \"{}\": no prefab factory installed.", prefab);
    return nullptr;
  }
  std::vector<int> ids;
  GameObject* go = s.factory(prefab, pos, rot, [&](GameObject* root) {
    // The order of this walk is a contract with Handle for EvInstantiated, which deals the ids out
    // in a walk of its own. The prefab must therefore yield the same views in the same order on
    // every client.
    for (NetworkView* v : root->GetComponentsInChildren<NetworkView>(true)) {
      // Without a connection the ids come from the local actor's block: a prefab with three views,
      // created first in an offline room, gets 1001, 1002 and 1003. Online the client hands them
      // out.
      int id =
          !Online() ? s.local.ActorNumber * kOfflineViewIdsPerActor + s.nextOfflineView++ : s.client->AllocateViewId();
      ids.push_back(id);
      v->SetNetworkIdentity(id, s.local.ActorNumber, s.local.ActorNumber, prefab, data, true);
    }
  });
  if (!go) {
    Log::Error("Failed to instantiate \"{}\": no such prefab.", prefab);
    return nullptr;
  }
  if (Online()) {
    InstantiateRequest req;
    req.Prefab = prefab;
    req.Position = ToWire(pos);
    req.Rotation = ToWire(rot);
    req.Group = group;
    req.ViewIds.assign(ids.begin(), ids.end());
    // The view on the root speaks for the whole object; with none there, the request keeps its
    // default ownership.
    if (NetworkView* v = go->GetComponent<NetworkView>()) req.Ownership = v->OwnershipTransfer;
    req.Data = data;
    s.client->Instantiate(req);
  }
  return go;
}

void Network::Destroy(GameObject* go) {
  if (!go) return;
  NetState& s = S();
  NetworkView* v = go->GetComponent<NetworkView>();
  // Only the controller may remove a networked object for the whole room, and a refusal leaves the
  // local copy in place too. With no view on this object, or outside an online room, the removal
  // is purely local.
  if (v && Online() && s.room) {
    if (!v->IsMine()) {
      Log::Error("Network::Destroy: view {} is not controlled locally.", v->ViewID);
      return;
    }
    s.client->Destroy(v->ViewID);
  }
  World::Destroy(go);
}

NetworkView* Network::GetView(int viewId) {
  auto it = S().views.find(viewId);
  return it == S().views.end() ? nullptr : it->second;
}

void Network::RegisterView(NetworkView* view) {
  // A view whose id is 0 or below stays out of the table, so no remote call, stream or ownership
  // change can find it.
  if (!view || view->ViewID <= 0) return;
  // The level's takeover views (vehicles) are declared by the master so the
  // server lets anyone take them; other scene views stay the master's.
  if (view->IsSceneView() && view->OwnershipTransfer == OwnershipMode::Takeover && Online() && S().room &&
      IsMasterClient())
    S().client->DeclareSceneViews(IntArray{view->ViewID}, OwnershipMode::Takeover);
  // A level loaded after joining: its views start with the owners the room
  // told of (someone may have taken one over before we came).
  if (view->IsSceneView() && S().client && S().room && !S().offline) {
    const auto& known = S().client->Room().Views;
    if (auto it = known.find(view->ViewID); it != known.end()) view->SetOwner(it->second.Owner);
  }
  // emplace leaves the first holder of an id in place. Registering the same view again is
  // therefore harmless, and a different view with that id is only reported.
  auto [it, inserted] = S().views.emplace(view->ViewID, view);
  if (!inserted && it->second != view) {
    Log::Write(LogLevel::Error, view->gameObject() ? view->gameObject()->Path() : "",
               fmt::format("Duplicate view id {}; the later view is not networked.", view->ViewID));
  }
}

void Network::UnregisterView(NetworkView* view) {
  if (!view) return;
  auto it = S().views.find(view->ViewID);
  // The pointer is compared as well as the id: a duplicate that RegisterView turned away must not
  // take the registered view with it when it goes.
  if (it != S().views.end() && it->second == view) S().views.erase(it);
}

// =============================================================================
// Calls and events
// =============================================================================

void Network::SendRpc(NetworkView* view, const std::string& method, RpcTarget target, RpcArgs args) {
  NetState& s = S();
  if (!view) return;
  if (!Online() || !s.room) {
    // Local world: the only copy is this one.
    if (target == RpcTarget::Others) return;
    // The method has already run when SendRpc returns, with the local actor as its sender. Online
    // it runs later, when the server's EvRpc is dispatched.
    MessageInfo info{s.local.ActorNumber, Time::GameTime(), view->ViewID};
    view->InvokeRpc(method, args, info);
    return;
  }
  // Through the server, so every copy sees the room's calls in one order.
  s.client->Rpc(view->ViewID, method, args, target);
}

// Without a room on the server the owner changes at once. Online it changes when
// EvOwnershipChanged is applied, so code after this call must not assume that the view is already
// ours.
void Network::RequestOwnership(NetworkView* view) {
  if (!view) return;
  if (view->OwnershipTransfer != OwnershipMode::Takeover) {
    Log::Warning("RequestOwnership on view {} whose ownership is fixed.", view->ViewID);
    return;
  }
  if (!Online() || !S().room) {
    view->SetOwner(S().local.ActorNumber);
    return;
  }
  S().client->RequestOwnership(view->ViewID);
}

void Network::TransferOwnership(NetworkView* view, int actorNumber) {
  if (!view) return;
  if (!Online() || !S().room) {
    view->SetOwner(actorNumber);
    return;
  }
  S().client->TransferOwnership(view->ViewID, actorNumber);
}

bool Network::RaiseEvent(uint8_t code, Value content, ReceiverGroup receivers, bool reliable) {
  NetState& s = S();
  if (!s.room) return false;
  if (!Online()) {
    // With nobody else to tell, an event for the others reaches no one yet still counts as raised.
    if (receivers == ReceiverGroup::Others) return true;
    int sender = s.local.ActorNumber;
    Raise(s.events, [&](EventCallbacks* c) { c->OnEvent(code, content, sender); });
    return true;
  }
  return s.client->RaiseEvent(code, content, receivers, reliable);
}

// =============================================================================
// Message queue
// =============================================================================

namespace {
std::deque<std::function<void()>>& Queue() { return S().incoming; }
}  // namespace

// Closures run in the order they were pushed, ahead of the client events of the same pass. The
// queue has no lock, so push from the thread that runs the frame loop.
void Network::Dispatcher::Push(std::function<void()> apply) { Queue().push_back(std::move(apply)); }
size_t Network::Dispatcher::Pending() const { return Queue().size(); }

Network::Dispatcher& Network::Incoming() {
  static Dispatcher d;
  return d;
}

bool Network::IsMessageQueueRunning() { return S().queueRunning; }
void Network::SetIsMessageQueueRunning(bool running) { S().queueRunning = running; }
int Network::SerializationRate() { return S().serializationRate; }
// A rate below 1 becomes 1 and one above 60 becomes 60, so the send timer is never given zero or a
// negative rate.
void Network::SetSerializationRate(int perSecond) { S().serializationRate = std::clamp(perSecond, 1, 60); }

void Network::DispatchIncoming() {
  NetState& s = S();
  // A message may pause the queue (the joined-room step does): check each time.
  while (s.queueRunning && !s.incoming.empty()) {
    // Moved out and popped before it runs, because the closure may push further ones or call
    // Reset, which empties the very queue that holds it.
    auto apply = std::move(s.incoming.front());
    s.incoming.pop_front();
    apply();
  }
  // The event is held here and s.client is read again in every pass, since a callback may call
  // ConnectUsingSettings and so replace the client the event came from.
  ClientEvent ev;
  // Bounded per frame so a flood cannot stall the frame loop.
  for (int i = 0; i < 4096 && s.queueRunning && s.client && s.client->Poll(ev); ++i) ApplyEvent(ev);
}

void Network::WriteStreams() {
  NetState& s = S();
  // Testing the state as well as the room stops the streams as soon as a leave or a disconnect has
  // been requested, while the room is still set.
  if (!Online() || !s.room || s.state != ClientState::InRoom) return;
  double now = Time::UnscaledTime();
  if (!s.sendTimer.Due(now, s.serializationRate)) return;
  std::vector<std::pair<int, std::vector<Value>>> batch;
  MessageInfo info{s.local.ActorNumber, now, 0};
  for (auto& [id, view] : s.views) {
    // The counterpart of the test in Handle for EvStreamBatch: a view writes where it is
    // controlled and reads everywhere else.
    if (!view->isActiveAndEnabled() || !view->IsMine()) continue;
    NetworkStream stream(true);
    info.ViewId = id;
    view->Serialize(stream, info);
    // A view that wrote nothing this time takes no place in the batch.
    if (stream.Count() > 0) batch.emplace_back(id, stream.TakeValues());
  }
  for (auto& [id, values] : batch) s.client->QueueStream(id, ObjectArray(std::move(values)));
  s.client->Flush();
}

// =============================================================================
// Callback targets
// =============================================================================

void Network::AddTarget(ConnectionCallbacks* t) { AddUnique(S().connection, t); }
void Network::AddTarget(LobbyCallbacks* t) { AddUnique(S().lobby, t); }
void Network::AddTarget(MatchmakingCallbacks* t) { AddUnique(S().matchmaking, t); }
void Network::AddTarget(InRoomCallbacks* t) { AddUnique(S().inRoom, t); }
void Network::AddTarget(EventCallbacks* t) { AddUnique(S().events, t); }
// Targets are held as raw pointers, so each has to be removed before it is destroyed. Doing so
// from inside a callback is fine, because Raise looks every target up again.
void Network::RemoveTarget(ConnectionCallbacks* t) { RemoveAll(S().connection, t); }
void Network::RemoveTarget(LobbyCallbacks* t) { RemoveAll(S().lobby, t); }
void Network::RemoveTarget(MatchmakingCallbacks* t) { RemoveAll(S().matchmaking, t); }
void Network::RemoveTarget(InRoomCallbacks* t) { RemoveAll(S().inRoom, t); }
void Network::RemoveTarget(EventCallbacks* t) { RemoveAll(S().events, t); }

// =============================================================================
// What arrives from the room server
// =============================================================================

namespace {

// Climbs only while the direct parent carries a view too. With views on A, its child B and B's
// child C, C leads to A; a plain object in between ends the climb, so a level folder above a
// networked object is never returned.
GameObject* RootOf(NetworkView* v) {
  Transform* t = v->gameObject()->transform();
  while (t->parent() && t->parent()->gameObject()->GetComponent<NetworkView>()) t = t->parent();
  return t->gameObject();
}

void Handle(const EvConnected& e) {
  NetState& s = S();
  s.state = ClientState::ConnectedToMaster;
  Log::Info("Connected to {} ({})", Network::ServerAddress(), e.Welcome.ServerName);
  // Sends what SetPlayerCustomProperties kept while there was no connection. It goes out before
  // the callbacks, which may ask for a lobby or room straight away.
  if (!s.local.CustomProperties.Empty()) s.client->SetPlayerProperties(s.local.CustomProperties);
  Raise(s.connection, [](ConnectionCallbacks* c) { c->OnConnected(); });
  Raise(s.connection, [](ConnectionCallbacks* c) { c->OnConnectedToMaster(); });
}

void Handle(const EvDisconnected& e) {
  NetState& s = S();
  // The record is reset before the callbacks, so a target may call ConnectUsingSettings from
  // OnDisconnected. Scene objects and registered views are left as they are.
  s.state = ClientState::Disconnected;
  s.inLobby = false;
  s.room.reset();
  s.local.ActorNumber = 0;
  s.local.IsMasterClient = false;
  if (e.Cause == DisconnectCause::DisconnectByServer)
    Log::Info("Disconnected by the server: {}", DisconnectReasonName(e.ServerReason));
  else if (e.Cause == DisconnectCause::Timeout)
    Log::Warning("Connection to {} lost: no answer for {} s", Network::ServerAddress(),
                 s.clientSettings.TimeoutMs / 1000);
  else if (e.Cause == DisconnectCause::Exception)
    Log::Warning("Connection to {} lost: the socket failed or the server sent data that does not decode",
                 Network::ServerAddress());
  else if (e.Cause == DisconnectCause::ExceptionOnConnect)
    Log::Warning("Could not connect to {} (gave up after {} attempts)", Network::ServerAddress(),
                 s.client ? s.client->ConnectAttempt() : 0);
  DisconnectCause cause = e.Cause;
  Raise(s.connection, [cause](ConnectionCallbacks* c) { c->OnDisconnected(cause); });
}

void Handle(const EvLobbyJoined&) {
  NetState& s = S();
  s.inLobby = true;
  s.state = ClientState::InLobby;
  Raise(s.lobby, [](LobbyCallbacks* c) { c->OnJoinedLobby(); });
}

void Handle(const EvLobbyLeft&) {
  NetState& s = S();
  s.inLobby = false;
  // Leaving the lobby may be a side effect of entering a room, so a state such as Joining must not
  // be overwritten here.
  if (s.state == ClientState::InLobby) s.state = ClientState::ConnectedToMaster;
  Raise(s.lobby, [](LobbyCallbacks* c) { c->OnLeftLobby(); });
}

void Handle(const EvRoomList& e) {
  NetState& s = S();
  // Holds just the rooms named in this event, removed ones included with RemovedFromList set.
  // Nothing is accumulated, and the list lives only as long as the callbacks run.
  std::vector<LobbyRoomInfo> rooms;
  rooms.reserve(e.Rooms.size());
  for (const RoomInfo& r : e.Rooms) {
    LobbyRoomInfo info;
    info.Name = r.Id;
    info.CustomProperties = r.Properties;
    info.PlayerCount = r.PlayerCount;
    info.MaxPlayers = r.MaxPlayers;
    info.IsOpen = r.Open;
    info.IsVisible = r.Visible;
    info.RemovedFromList = r.Removed;
    rooms.push_back(std::move(info));
  }
  Raise(s.lobby, [&](LobbyCallbacks* c) { c->OnRoomListUpdate(rooms); });
}

void Handle(const EvRoomJoined& e) {
  NetState& s = S();
  ++s.roomEntries;
  s.inLobby = false;
  s.state = ClientState::InRoom;
  // Comes before the owners are set and the callbacks run, so that both already see the new room
  // and the local actor number.
  SyncRoomFromMirror();
  // Scene views someone else took over keep their owners.
  for (const ViewState& vs : e.Views)
    if (NetworkView* v = Network::GetView(vs.ViewId)) v->SetOwner(vs.Owner);
  if (e.Created) Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnCreatedRoom(); });
  Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnJoinedRoom(); });
}

void Handle(const EvReconnecting& e) {
  // State and room are deliberately left untouched: InRoom still answers true during the outage,
  // and IsReconnecting is what tells the difference.
  NetState& s = S();
  Log::Warning("Connection to {} lost ({}); taking the room place back", Network::ServerAddress(),
               DisconnectCauseName(e.Cause));
  Raise(s.connection, [](ConnectionCallbacks* c) { c->OnReconnecting(); });
}

// Declared early because the rejoin below replays missed instantiations through it.
void Handle(const EvInstantiated& e);

/// Back in the room after a drop: the scene stays; objects made while we
/// were away appear, those destroyed meanwhile go, and every view takes the
/// owner the room has now.
void Handle(const EvRejoined& e) {
  NetState& s = S();
  ++s.roomEntries;
  s.inLobby = false;
  s.state = ClientState::InRoom;
  SyncRoomFromMirror();
  std::unordered_set<int> live;
  for (const EvInstantiated& inst : e.Cache) {
    // Entered before the skip below, so that objects kept from before the drop also count as live.
    // The first id then stands for the whole object: if its view is known here, nothing is built a
    // second time.
    live.insert(inst.ViewIds.begin(), inst.ViewIds.end());
    if (inst.ViewIds.empty() || Network::GetView(inst.ViewIds.front())) continue;
    Handle(inst);
  }
  // Collected first, because UnregisterView erases from the map this loop walks. Views with ids
  // below kViewIdsPerActor are never taken as gone.
  std::vector<NetworkView*> gone;
  for (auto& [id, v] : s.views)
    if (id >= kViewIdsPerActor && !live.count(id)) gone.push_back(v);
  for (NetworkView* v : gone) {
    GameObject* root = RootOf(v);
    Network::UnregisterView(v);
    // Two gone views on one object lead to the same root, so the second finds it already pending
    // and leaves it alone.
    if (!root->IsPendingDestroy()) World::Destroy(root);
  }
  const auto& known = s.client->Room().Views;
  // A scene view the room has no record of goes back to the master, so an owner remembered from
  // before the drop does not linger.
  for (auto& [id, v] : s.views) {
    if (auto it = known.find(id); it != known.end())
      v->SetOwner(it->second.Owner);
    else if (v->IsSceneView())
      v->SetOwner(kMasterOwner);
  }
  Log::Info("Back in room \"{}\" as player {}", e.Joined.RoomId, e.Joined.LocalActor);
  Raise(s.connection, [](ConnectionCallbacks* c) { c->OnRejoinedRoom(); });
}

void Handle(const EvRoomLeft&) {
  NetState& s = S();
  s.room.reset();
  s.local.ActorNumber = 0;
  s.local.IsMasterClient = false;
  s.state = ClientState::ConnectedToMaster;
  Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnLeftRoom(); });
  // Back on the master server, as after connecting: the menu joins
  // the lobby again from this callback.
  Raise(s.connection, [](ConnectionCallbacks* c) { c->OnConnectedToMaster(); });
}

void Handle(const EvActorJoined& e) {
  NetState& s = S();
  SyncRoomFromMirror();
  Player p = PlayerFromMirror(e.Actor.Nr);
  Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnPlayerEnteredRoom(p); });
}

void Handle(const EvActorLeft& e) {
  NetState& s = S();
  Player p = PlayerFromMirror(e.ActorNr);  // before it leaves the mirror
  // Inactive: its connection dropped, its place and objects stay until it
  // rejoins or the room's PlayerTtl runs out (then a second, final leave).
  p.IsInactive = e.BecameInactive;
  SyncRoomFromMirror();
  Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnPlayerLeftRoom(p); });
}

void Handle(const EvMasterChanged& e) {
  NetState& s = S();
  SyncRoomFromMirror();
  Player p = PlayerFromMirror(e.MasterActor);
  Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnMasterClientSwitched(p); });
}

void Handle(const EvRoomProperties& e) {
  NetState& s = S();
  SyncRoomFromMirror();
  // Targets receive only the changed entries; the full set is already in CurrentRoom because the
  // sync came first.
  Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnRoomPropertiesUpdate(e.Properties); });
}

void Handle(const EvPlayerProperties& e) {
  NetState& s = S();
  SyncRoomFromMirror();
  // The sync leaves the local record's properties alone, so they are merged here. When
  // SetPlayerCustomProperties has already merged the same change, repeating it alters nothing.
  if (e.ActorNr == s.local.ActorNumber) MergeProperties(s.local.CustomProperties, e.Properties);
  Player p = PlayerFromMirror(e.ActorNr);
  Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnPlayerPropertiesUpdate(p, e.Properties); });
}

void Handle(const EvNickname&) { SyncRoomFromMirror(); }

void Handle(const EvInstantiated& e) {
  NetState& s = S();
  if (!s.factory) return;
  int creator = e.Sender;
  size_t next = 0;
  // The rotation is normalised because it was sent by another client and need not arrive with unit
  // length.
  GameObject* go = s.factory(e.Prefab, FromWire(e.Position), FromWire(e.Rotation).Normalized(), [&](GameObject* root) {
    for (NetworkView* v : root->GetComponentsInChildren<NetworkView>(true)) {
      // The creator named one id per view; extra views stay local.
      if (next >= e.ViewIds.size()) break;
      int id = e.ViewIds[next++];
      // Creator and owner are passed separately: the view may have changed hands before this copy
      // is built, for instance when a rejoin replays the cache, so the owner is looked up in the
      // client's room.
      v->SetNetworkIdentity(id, creator, s.client->Room().OwnerOf(id), e.Prefab, e.Data, true);
    }
  });
  if (!go) Log::Warning("Player {} instantiated unknown prefab \"{}\"", creator, e.Prefab);
}

void Handle(const EvDestroyed& e) {
  for (int32_t id : e.ViewIds)
    if (NetworkView* v = Network::GetView(id)) {
      GameObject* root = RootOf(v);
      Network::UnregisterView(v);
      World::Destroy(root);
    }
}

void Handle(const EvOwnershipChanged& e) {
  if (NetworkView* v = Network::GetView(e.ViewId)) v->SetOwner(e.Owner);
}

void Handle(const EvRpc& e) {
  NetworkView* v = Network::GetView(e.ViewId);
  if (!v) return;  // the object may be gone already
  MessageInfo info{e.Sender, Time::GameTime(), e.ViewId};
  v->InvokeRpc(e.Method, e.Args, info);
}

void Handle(const EvCustomEvent& e) {
  NetState& s = S();
  int sender = e.Sender;
  uint8_t code = e.Code;
  Raise(s.events, [&](EventCallbacks* c) { c->OnEvent(code, e.Content, sender); });
}

void Handle(const EvStreamBatch& e) {
  for (const EvStreamEntry& entry : e.Entries) {
    NetworkView* v = Network::GetView(entry.ViewId);
    // Values from the former controller can still be on their way when the local player takes a
    // view over; applying them would overwrite what is now ours.
    if (!v || v->IsMine() || !v->isActiveAndEnabled()) continue;
    // Built from received values, the stream is there to be read, so the same Serialize method
    // that fills it in WriteStreams now takes the values out.
    NetworkStream stream(std::vector<Value>(entry.Values.begin(), entry.Values.end()));
    MessageInfo info{entry.Sender, Time::GameTime(), entry.ViewId};
    v->Serialize(stream, info);
  }
}

void Handle(const EvError& e) {
  NetState& s = S();
  auto op = static_cast<MsgType>(e.Op);
  int code = static_cast<int>(e.Code);
  const std::string& msg = e.Message;
  if (op == MsgType::CreateRoom) {
    s.state = ClientState::ConnectedToMaster;
    Raise(s.matchmaking, [&](MatchmakingCallbacks* c) { c->OnCreateRoomFailed(code, msg); });
  } else if (op == MsgType::JoinRoom) {
    s.state = s.inLobby ? ClientState::InLobby : ClientState::ConnectedToMaster;
    Raise(s.matchmaking, [&](MatchmakingCallbacks* c) { c->OnJoinRoomFailed(code, msg); });
  } else if (op == MsgType::RaiseEvent && e.Ref >= 0 && e.Ref <= 255) {
    Log::Info("The room server refused event {}: {}", e.Ref, msg);
    // The range test above makes this cast exact. A refused event whose Ref lies outside 0 to 255
    // ends in the general warning instead.
    const auto eventCode = static_cast<uint8_t>(e.Ref);
    Raise(s.events, [&](EventCallbacks* c) { c->OnEventRefused(eventCode, code, msg); });
  } else {
    Log::Warning("The room server refused an operation: {}", msg);
  }
}

void Handle(const EvRoomOptions&) {}  // the mirror alone keeps the room's flags

/// Each kind of event has its own Handle above, as the server core has one
/// per message.
void ApplyEvent(const ClientEvent& ev) {
  // The overload is picked at compile time for each alternative of the variant, so a new kind of
  // event without a matching Handle does not build.
  std::visit([](const auto& e) { Handle(e); }, ev);
}

}  // namespace

}  // namespace zb::net
