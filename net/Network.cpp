#include "net/Network.h"

#include <algorithm>
#include <deque>
#include <map>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace zb::net {
namespace {

constexpr int kOfflineViewIdsPerActor = 1000;  // actor n allocates n*1000+1 .. n*1000+999

struct NetState {
  bool offline = false;
  ClientState state = ClientState::Disconnected;
  bool inLobby = false;
  std::unique_ptr<Room> room;
  Player local;
  std::unique_ptr<NetworkBackend> backend;
  Network::PrefabFactory factory;
  std::map<int, NetworkView*> views;

  std::vector<ConnectionCallbacks*> connection;
  std::vector<LobbyCallbacks*> lobby;
  std::vector<MatchmakingCallbacks*> matchmaking;
  std::vector<InRoomCallbacks*> inRoom;
  std::vector<EventCallbacks*> events;

  std::deque<std::function<void()>> incoming;
  bool queueRunning = true;
  int serializationRate = 10;
  double lastSendTime = -1e9;
  int nextOfflineView = 1;

  World* world = nullptr;
  int hookReceive = 0, hookSend = 0;
};

NetState& S() {
  static NetState s;
  return s;
}

template <typename T, typename Fn>
void Raise(const std::vector<T*>& targets, Fn fn) {
  auto copy = targets;  // a callback may add or remove targets
  for (T* t : copy)
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) fn(t);
}

template <typename T>
void AddUnique(std::vector<T*>& v, T* t) {
  if (t && std::find(v.begin(), v.end(), t) == v.end()) v.push_back(t);
}
template <typename T>
void RemoveAll(std::vector<T*>& v, T* t) {
  std::erase(v, t);
}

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

void MergeProperties(Hashtable& into, const Hashtable& changes) {
  for (auto& e : changes.Entries) {
    if (e.Val.IsNull()) into.Erase(e.Key);
    else into.Set(e.Key, e.Val);
  }
}

}  // namespace

// =============================================================================
// Records
// =============================================================================

const Player* Room::GetPlayer(int actorNumber) const {
  for (auto& p : Players)
    if (p.ActorNumber == actorNumber) return &p;
  return nullptr;
}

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
  if (s.world == &world) return;
  s.world = &world;
  s.hookReceive = world.AddHook(FramePhase::NetworkReceive, [] {
    if (S().backend) S().backend->Service();
    DispatchIncoming();
  });
  s.hookSend = world.AddHook(FramePhase::NetworkSend, [] { WriteStreams(); });
}

void Network::Uninstall() {
  NetState& s = S();
  if (s.world && World::Current() == s.world) {
    s.world->RemoveHook(s.hookReceive);
    s.world->RemoveHook(s.hookSend);
  }
  s.world = nullptr;
}

void Network::SetPrefabFactory(PrefabFactory factory) { S().factory = std::move(factory); }
void Network::SetBackend(std::unique_ptr<NetworkBackend> backend) { S().backend = std::move(backend); }
NetworkBackend* Network::Backend() { return S().backend.get(); }

void Network::Reset() {
  NetState& s = S();
  if (s.backend) s.backend->Disconnect();
  Uninstall();
  std::string nick = s.local.NickName;
  s = NetState{};
  s.local.NickName = nick;
}

// =============================================================================
// Connection
// =============================================================================

bool Network::OfflineMode() { return S().offline; }

void Network::SetOfflineMode(bool offline) {
  NetState& s = S();
  if (offline == s.offline) return;
  if (offline) {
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

bool Network::ConnectUsingSettings() {
  NetState& s = S();
  if (s.offline) {
    Log::Error("ConnectUsingSettings: offline mode is on.");
    return false;
  }
  if (s.state != ClientState::Disconnected) return false;
  if (!s.backend) {
    // No transport built in: report it as a failed connection attempt, the
    // way the menus expect any failure to connect.
    Log::Error("No room server transport is available.");
    Raise(s.connection, [](ConnectionCallbacks* c) { c->OnDisconnected(DisconnectCause::ExceptionOnConnect); });
    return false;
  }
  s.state = ClientState::Connecting;
  if (!s.backend->Connect()) {
    s.state = ClientState::Disconnected;
    Raise(s.connection, [](ConnectionCallbacks* c) { c->OnDisconnected(DisconnectCause::ExceptionOnConnect); });
    return false;
  }
  return true;
}

void Network::Disconnect() {
  NetState& s = S();
  if (s.offline) {
    SetOfflineMode(false);
    return;
  }
  if (s.backend && s.state != ClientState::Disconnected) s.backend->Disconnect();
}

bool Network::IsConnected() { return S().offline || S().state != ClientState::Disconnected; }
bool Network::IsConnectedAndReady() {
  auto st = S().state;
  return S().offline || st == ClientState::ConnectedToMaster || st == ClientState::InLobby || st == ClientState::InRoom;
}
ClientState Network::State() { return S().state; }
std::string Network::ServerAddress() { return S().backend ? S().backend->Address() : std::string(); }

// =============================================================================
// Lobby and rooms
// =============================================================================

bool Network::JoinLobby() {
  NetState& s = S();
  if (s.offline) {
    Log::Warning("JoinLobby is not available in offline mode.");
    return false;
  }
  if (!s.backend || s.state != ClientState::ConnectedToMaster) return false;
  s.state = ClientState::JoiningLobby;
  return s.backend->JoinLobby();
}

bool Network::InLobby() { return S().inLobby; }
bool Network::InRoom() { return S().room != nullptr && S().state == ClientState::InRoom; }
const Room* Network::CurrentRoom() { return S().room.get(); }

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
  if (!s.backend || !IsConnectedAndReady() || s.room) {
    Log::Error("CreateRoom: not connected and ready.");
    return false;
  }
  s.state = ClientState::Joining;
  return s.backend->CreateRoom(name, options);
}

bool Network::JoinRoom(const std::string& name, const std::string& passwordHash) {
  NetState& s = S();
  if (s.offline) {
    if (s.room) return false;
    EnterOfflineRoom(name, RoomOptions{}, false);
    return true;
  }
  if (!s.backend || !IsConnectedAndReady() || s.room) {
    Log::Error("JoinRoom: not connected and ready.");
    return false;
  }
  s.state = ClientState::Joining;
  return s.backend->JoinRoom(name, passwordHash);
}

bool Network::LeaveRoom(bool becomeInactive) {
  NetState& s = S();
  if (!s.room) return false;
  if (s.offline) {
    s.room.reset();
    s.local.ActorNumber = 0;
    s.state = ClientState::ConnectedToMaster;
    Raise(s.matchmaking, [](MatchmakingCallbacks* c) { c->OnLeftRoom(); });
    return true;
  }
  s.state = ClientState::Leaving;
  return s.backend && s.backend->LeaveRoom(becomeInactive);
}

// =============================================================================
// Players
// =============================================================================

const Player* Network::LocalPlayer() { return &S().local; }
bool Network::IsMasterClient() {
  NetState& s = S();
  if (s.offline) return true;
  return s.room && s.room->MasterClientId == s.local.ActorNumber && s.local.ActorNumber != 0;
}
const std::string& Network::NickName() { return S().local.NickName; }

void Network::SetNickName(const std::string& nick) {
  NetState& s = S();
  s.local.NickName = nick;
  if (s.room)
    for (auto& p : s.room->Players)
      if (p.IsLocal) p.NickName = nick;
  if (s.backend && !s.offline && s.state != ClientState::Disconnected) s.backend->SetNickName(nick);
}

const Hashtable& Network::LocalPlayerProperties() { return S().local.CustomProperties; }

bool Network::SetPlayerCustomProperties(const Hashtable& props) {
  NetState& s = S();
  MergeProperties(s.local.CustomProperties, props);
  if (!s.room) return true;  // kept locally and sent when a room is joined
  if (s.offline) {
    for (auto& p : s.room->Players)
      if (p.IsLocal) p.CustomProperties = s.local.CustomProperties;
    Player me = s.local;
    Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnPlayerPropertiesUpdate(me, props); });
    return true;
  }
  return s.backend && s.backend->SetPlayerProperties(props);
}

bool Network::SetRoomCustomProperties(const Hashtable& props) {
  NetState& s = S();
  if (!s.room) return false;
  if (s.offline) {
    MergeProperties(s.room->CustomProperties, props);
    Raise(s.inRoom, [&](InRoomCallbacks* c) { c->OnRoomPropertiesUpdate(props); });
    return true;
  }
  return s.backend && s.backend->SetRoomProperties(props);
}

bool Network::CloseConnection(int actorNumber) {
  NetState& s = S();
  if (!s.room || s.offline) return false;
  if (!IsMasterClient()) {
    Log::Error("CloseConnection: only the master client may kick players.");
    return false;
  }
  return s.backend && s.backend->Kick(actorNumber);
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
    for (NetworkView* v : root->GetComponentsInChildren<NetworkView>(true)) {
      int id = (s.offline || !s.backend) ? s.local.ActorNumber * kOfflineViewIdsPerActor + s.nextOfflineView++
                                         : s.backend->AllocateViewId();
      ids.push_back(id);
      v->SetNetworkIdentity(id, s.local.ActorNumber, s.local.ActorNumber, prefab, data, true);
    }
  });
  if (!go) {
    Log::Error("Failed to instantiate \"{}\": no such prefab.", prefab);
    return nullptr;
  }
  if (!s.offline && s.backend) s.backend->Instantiate(prefab, pos, rot, group, data, ids);
  return go;
}

void Network::Destroy(GameObject* go) {
  if (!go) return;
  NetState& s = S();
  NetworkView* v = go->GetComponent<NetworkView>();
  if (v && !s.offline && s.backend && s.room) {
    if (!v->IsMine()) {
      Log::Error("Network::Destroy: view {} is not controlled locally.", v->ViewID);
      return;
    }
    s.backend->DestroyObject(v->ViewID);
  }
  World::Destroy(go);
}

NetworkView* Network::GetView(int viewId) {
  auto it = S().views.find(viewId);
  return it == S().views.end() ? nullptr : it->second;
}

void Network::RegisterView(NetworkView* view) {
  if (!view || view->ViewID <= 0) return;
  auto [it, inserted] = S().views.emplace(view->ViewID, view);
  if (!inserted && it->second != view) {
    Log::Write(LogLevel::Error, view->gameObject() ? view->gameObject()->Path() : "",
               fmt::format("Duplicate view id {}; the later view is not networked.", view->ViewID));
  }
}

void Network::UnregisterView(NetworkView* view) {
  if (!view) return;
  auto it = S().views.find(view->ViewID);
  if (it != S().views.end() && it->second == view) S().views.erase(it);
}

// =============================================================================
// Calls and events
// =============================================================================

void Network::SendRpc(NetworkView* view, const std::string& method, RpcTarget target, RpcArgs args) {
  NetState& s = S();
  if (!view) return;
  if (s.offline || !s.room || !s.backend) {
    // Local world: the only copy is this one.
    if (target == RpcTarget::Others) return;
    MessageInfo info{s.local.ActorNumber, Time::GameTime(), view->ViewID};
    view->InvokeRpc(method, args, info);
    return;
  }
  s.backend->Rpc(view->ViewID, method, target, args);
}

bool Network::RaiseEvent(uint8_t code, Value content, ReceiverGroup receivers, bool reliable) {
  NetState& s = S();
  if (!s.room) return false;
  if (s.offline || !s.backend) {
    if (receivers == ReceiverGroup::Others) return true;
    int sender = s.local.ActorNumber;
    Raise(s.events, [&](EventCallbacks* c) { c->OnEvent(code, content, sender); });
    return true;
  }
  return s.backend->RaiseEvent(code, content, receivers, reliable);
}

// =============================================================================
// Message queue
// =============================================================================

namespace {
std::deque<std::function<void()>>& Queue() { return S().incoming; }
}  // namespace

void Network::Dispatcher::Push(std::function<void()> apply) { Queue().push_back(std::move(apply)); }
size_t Network::Dispatcher::Pending() const { return Queue().size(); }

Network::Dispatcher& Network::Incoming() {
  static Dispatcher d;
  return d;
}

bool Network::IsMessageQueueRunning() { return S().queueRunning; }
void Network::SetIsMessageQueueRunning(bool running) { S().queueRunning = running; }
int Network::SerializationRate() { return S().serializationRate; }
void Network::SetSerializationRate(int perSecond) { S().serializationRate = std::clamp(perSecond, 1, 60); }

void Network::DispatchIncoming() {
  NetState& s = S();
  // A message may pause the queue (the joined-room step does): check each time.
  while (s.queueRunning && !s.incoming.empty()) {
    auto apply = std::move(s.incoming.front());
    s.incoming.pop_front();
    apply();
  }
}

void Network::WriteStreams() {
  NetState& s = S();
  if (s.offline || !s.room || !s.backend || s.state != ClientState::InRoom) return;
  double now = Time::UnscaledTime();
  if (now - s.lastSendTime + 1e-9 < 1.0 / s.serializationRate) return;
  s.lastSendTime = now;
  std::vector<std::pair<int, std::vector<Value>>> batch;
  MessageInfo info{s.local.ActorNumber, now, 0};
  for (auto& [id, view] : s.views) {
    if (!view->isActiveAndEnabled() || !view->IsMine()) continue;
    NetworkStream stream(true);
    info.ViewId = id;
    view->Serialize(stream, info);
    if (stream.Count() > 0) batch.emplace_back(id, stream.TakeValues());
  }
  if (!batch.empty()) s.backend->SendStreams(batch);
}

// =============================================================================
// Callback targets
// =============================================================================

void Network::AddTarget(ConnectionCallbacks* t) { AddUnique(S().connection, t); }
void Network::AddTarget(LobbyCallbacks* t) { AddUnique(S().lobby, t); }
void Network::AddTarget(MatchmakingCallbacks* t) { AddUnique(S().matchmaking, t); }
void Network::AddTarget(InRoomCallbacks* t) { AddUnique(S().inRoom, t); }
void Network::AddTarget(EventCallbacks* t) { AddUnique(S().events, t); }
void Network::RemoveTarget(ConnectionCallbacks* t) { RemoveAll(S().connection, t); }
void Network::RemoveTarget(LobbyCallbacks* t) { RemoveAll(S().lobby, t); }
void Network::RemoveTarget(MatchmakingCallbacks* t) { RemoveAll(S().matchmaking, t); }
void Network::RemoveTarget(InRoomCallbacks* t) { RemoveAll(S().inRoom, t); }
void Network::RemoveTarget(EventCallbacks* t) { RemoveAll(S().events, t); }

}  // namespace zb::net
