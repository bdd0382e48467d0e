// Drives the server core with arbitrary packets from several peers that are
// already in a room, plus connects, disconnects, ticks and clock jumps. The
// core must neither crash nor break its own invariants, whatever arrives.
//
// Input: a sequence of records [op][peer][len lo][len hi][bytes...]. Some
// ops send the bytes as they are; others pick a well-formed message by the
// first byte and overlay the rest onto it, so mutations reach the handlers'
// rules and not only the decoder.

#include "net/protocol/MessageCodec.h"
#include "server/ServerCore.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

using namespace zb::net;
using namespace zb::server;

namespace {

class NullTransport : public ServerTransport {
public:
    std::size_t Packets = 0;
    void Send(std::span<const PeerId> to, uint8_t, bool, std::span<const uint8_t> bytes) override {
        Packets += to.size();
        if (bytes.empty()) std::abort(); // the core never sends an empty packet
    }
    void Disconnect(PeerId, DisconnectReason reason) override {
        if (reason == DisconnectReason::None) std::abort(); // 0 must stay "time-out" for clients
    }
};

void CheckInvariants(const ServerCore& core, const std::string& roomId) {
    if (const Room* room = core.FindRoom(roomId)) {
        if (room->Actors.empty()) std::abort(); // empty rooms are deleted at once
        if (room->Master != room->LowestActor()) std::abort();
        for (std::size_t i = 1; i < room->Actors.size(); ++i)
            if (room->Actors[i - 1].Nr >= room->Actors[i].Nr) std::abort();
        if (room->Actors.size() > room->MaxPlayers) std::abort();
        for (const auto& c : room->Cache)
            if (!room->FindActor(c.Creator)) std::abort(); // a leaver's objects leave the cache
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
    return t;
}

} // namespace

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
    for (PeerId p = 1; p <= 4; ++p) {
        core.OnConnect(p, "fuzz", now);
        core.OnReceive(p, 0, EncodeMessage(OpHello{kProtocolVersion, "p" + std::to_string(p)}), now);
    }
    OpCreateRoom create;
    create.RoomId = "r";
    create.MaxPlayers = 6;
    create.PasswordHash = "H";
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
        const PeerId peer = 1 + data[pos + 1] % 6;
        const std::size_t len = std::min<std::size_t>(data[pos + 2] | (data[pos + 3] << 8), size - pos - 4);
        const std::span<const uint8_t> packet(data + pos + 4, len);
        pos += 4 + len;
        switch (op % 8) {
        case 0: core.OnConnect(peer, "fuzz", now); break;
        case 1: core.OnDisconnect(peer); break;
        case 2: core.Tick(now); break;
        case 3: now += len * 100; break;
        case 4:
        case 5: core.OnReceive(peer, op & 1, packet, now); break;
        default: {
            if (packet.empty()) break;
            std::vector<uint8_t> m = templates[packet[0] % templates.size()];
            // Overlay keeps the type byte; a zero overlay leaves the template as it is.
            for (std::size_t i = 1; i < packet.size() && i < m.size(); ++i) m[i] ^= packet[i];
            if (packet.size() > m.size() + 1 && (packet[0] & 0x80)) m.resize(m.size() - 1); // truncations too
            core.OnReceive(peer, op & 1, m, now);
            break;
        }
        }
        CheckInvariants(core, "r");
    }
    core.Tick(now);
    return 0;
}
