// Drives the server core with arbitrary packets from several peers that are
// already in a room, plus connects, disconnects, ticks and clock jumps. The
// core must neither crash nor break its own invariants, whatever arrives.
//
// Even-numbered peers stand for WebSocket peers: what they send arrives in
// fragments through the WebSocket message assembler, and what the core sends
// them waits in the WebSocket outgoing queue (newest-only stream entries),
// drained at each tick; everything drained must decode as a server message.
//
// Input: a sequence of records [op][peer][len lo][len hi][bytes...]. Some
// ops send the bytes as they are; others pick a well-formed message by the
// first byte and overlay the rest onto it, so mutations reach the handlers'
// rules and not only the decoder.

#include "net/protocol/MessageCodec.h"
#include "net/protocol/WebSocketFraming.h"
#include "server/ServerCore.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

using namespace zb::net;
using namespace zb::server;

namespace {

constexpr PeerId kPeers = 6;
bool OverWebSocket(PeerId p) { return p % 2 == 0; }

class NullTransport : public ServerTransport {
 public:
  std::size_t Packets = 0;
  std::vector<OutgoingQueue> Queues{kPeers + 1, OutgoingQueue(MsgType::StreamRelay, 1u << 20)};
  void Send(std::span<const PeerId> to, uint8_t, bool reliable, std::span<const uint8_t> bytes) override {
    Packets += to.size();
    if (bytes.empty()) std::abort();  // the core never sends an empty packet
    for (PeerId p : to)
      if (p <= kPeers && OverWebSocket(p)) Queues[p].Queue(reliable, bytes);
  }
  /// What a WebSocket peer would be sent once its socket takes more.
  void Drain() {
    CodecLimits limits;
    limits.MaxMessageBytes = 1u << 20;
    limits.MaxTotalElements = 1u << 20;
    for (auto& q : Queues)
      for (int n = 0; q.Pending() && n < 100000; ++n) {
        ServerMessage m;
        if (DecodeServerMessage(q.Next(), limits, m) != DecodeError::None) std::abort();
      }
  }
  void Disconnect(PeerId, DisconnectReason reason) override {
    if (reason == DisconnectReason::None) std::abort();  // 0 must stay "time-out" for clients
  }
};

void CheckInvariants(const ServerCore& core, const std::string& roomId) {
  if (const Room* room = core.FindRoom(roomId)) {
    if (room->Actors.empty()) std::abort();  // empty rooms are deleted at once
    if (room->Master != room->LowestActor()) std::abort();
    for (std::size_t i = 1; i < room->Actors.size(); ++i)
      if (room->Actors[i - 1].Nr >= room->Actors[i].Nr) std::abort();
    if (room->Actors.size() > room->MaxPlayers) std::abort();
    for (const auto& c : room->Cache)
      if (!room->FindActor(c.Creator)) std::abort();  // a leaver's objects leave the cache
  }
}

std::vector<std::vector<uint8_t>> Templates() {
  std::vector<std::vector<uint8_t>> t;
  OpCreateRoom create;
  create.Properties.Set(std::string("name"), Value("Room 1"));
  create.Properties.Set(std::string("pw"), Value("ABCDEF"));
  create.LobbyProperties = {"name", "pw"};
  create.MaxPlayers = 2;
  t.push_back(EncodeMessage(create));
  t.push_back(EncodeMessage(OpJoinRoom{"r", "H"}));
  t.push_back(EncodeMessage(OpLeaveRoom{false}));
  t.push_back(EncodeMessage(OpJoinLobby{}));
  Hashtable props;
  props.Set(std::string("mode"), Value(int32_t(2)));
  props.Set(std::string("lvl"), Value(int32_t(3)));
  t.push_back(EncodeMessage(OpSetRoomProperties{props}));
  t.push_back(EncodeMessage(OpSetPlayerProperties{props}));
  OpInstantiate inst;
  inst.Prefab = "cu_cat";
  inst.ViewIds = {2002, 2003};
  inst.Ownership = OwnershipMode::Takeover;
  inst.Data = {Value(int32_t(1)), Value(int32_t(2))};
  t.push_back(EncodeMessage(inst));
  t.push_back(EncodeMessage(OpDestroy{1001}));
  t.push_back(EncodeMessage(OpDeclareSceneViews{{5, 6}, OwnershipMode::Takeover}));
  t.push_back(EncodeMessage(OpRequestOwnership{5}));
  t.push_back(EncodeMessage(OpTransferOwnership{5, 3}));
  t.push_back(EncodeMessage(OpRpc{1001, "Jump_RPC", RpcTarget::All, {Value(Vec3{}), Value(Quat{})}}));
  t.push_back(EncodeMessage(OpRaiseEvent{0, EventReceivers::All, true, {}, Value(ObjectArray{Value("hi")})}));
  t.push_back(EncodeMessage(OpRaiseEvent{3, EventReceivers::Others, false, {1, 2}, Value(int32_t(1))}));
  OpStreamBatch batch;
  batch.Entries.push_back({1001, {Value(Vec3{1, 2, 3}), Value(Quat{}), Value(Vec3{})}});
  batch.Entries.push_back({5, {Value(Vec3{1, 2, 3})}});
  t.push_back(EncodeMessage(batch));
  t.push_back(EncodeMessage(OpKick{2}));
  t.push_back(EncodeMessage(OpSetNickname{"kit"}));
  t.push_back(EncodeMessage(OpSetRoomOptions{false, true}));
  t.push_back(EncodeMessage(OpLeaveRoom{true}));
  t.push_back(EncodeMessage(OpRejoinRoom{"r", 2, std::string(64, '0')}));
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    spdlog::set_level(spdlog::level::off);
    return true;
  }();
  (void)quiet;
  static const std::vector<std::vector<uint8_t>> templates = Templates();
  ServerConfig config;
  config.Limits.MaxRooms = 8;
  NullTransport transport;
  ServerMetrics metrics;
  ServerCore core(config, transport, metrics);
  uint64_t now = 1000;

  // Four peers in one room, a cat each, a takeover scene view.
  std::vector<MessageAssembler> incoming(kPeers + 1, MessageAssembler(config.Limits.Codec.MaxMessageBytes + 1));
  for (PeerId p = 1; p <= 4; ++p) {
    core.OnConnect(p, "fuzz", now);
    core.OnReceive(p, 0, EncodeMessage(OpHello{kProtocolVersion, "p" + std::to_string(p)}), now);
  }
  OpCreateRoom create;
  create.RoomId = "r";
  create.MaxPlayers = 6;
  create.PasswordHash = "H";
  create.PlayerTtl = 5;  // dropped peers keep their places, so rejoins and expiries are reached
  core.OnReceive(1, 0, EncodeMessage(create), now);
  for (PeerId p = 2; p <= 4; ++p) core.OnReceive(p, 0, EncodeMessage(OpJoinRoom{"r", "H"}), now);
  core.OnReceive(1, 0, EncodeMessage(OpDeclareSceneViews{{5}, OwnershipMode::Takeover}), now);
  for (PeerId p = 1; p <= 4; ++p) {
    OpInstantiate cat;
    cat.Prefab = "cu_cat";
    cat.ViewIds = {int32_t(p) * 1000 + 1};
    core.OnReceive(p, 0, EncodeMessage(cat), now);
  }

  std::size_t pos = 0;
  while (pos + 4 <= size) {
    const uint8_t op = data[pos];
    const PeerId peer = 1 + data[pos + 1] % kPeers;
    const std::size_t len = std::min<std::size_t>(data[pos + 2] | (data[pos + 3] << 8), size - pos - 4);
    const std::span<const uint8_t> packet(data + pos + 4, len);
    pos += 4 + len;
    switch (op % 8) {
      case 0: core.OnConnect(peer, "fuzz", now); break;
      case 1: core.OnDisconnect(peer); break;
      case 2:
        core.Tick(now);
        core.Housekeep(now);
        transport.Drain();
        break;
      case 3: now += len * 100; break;
      case 4:
      case 5:
        if (!OverWebSocket(peer)) {
          core.OnReceive(peer, op & 1, packet, now);
          break;
        }
        // In fragments of 1..32 bytes (the upper bits of op), as a socket
        // may hand them over.
        for (std::size_t at = 0, step = 1 + (op >> 3); at < packet.size() || at == 0; at += step) {
          const std::size_t n = std::min(step, packet.size() - at);
          const bool last = at + n >= packet.size();
          if (incoming[peer].Add(packet.subspan(at, n), at == 0, last)) {
            const std::vector<uint8_t> m = incoming[peer].Take();
            core.OnReceive(peer, ChannelOfClientMessage(m), m, now);
          }
          if (last) break;
        }
        break;
      default: {
        if (packet.empty()) break;
        std::vector<uint8_t> m = templates[packet[0] % templates.size()];
        // Overlay keeps the type byte; a zero overlay leaves the template as it is.
        for (std::size_t i = 1; i < packet.size() && i < m.size(); ++i) m[i] ^= packet[i];
        if (packet.size() > m.size() + 1 && (packet[0] & 0x80)) m.resize(m.size() - 1);  // truncations too
        core.OnReceive(peer, op & 1, m, now);
        break;
      }
    }
    CheckInvariants(core, "r");
  }
  core.Tick(now);
  transport.Drain();
  return 0;
}
