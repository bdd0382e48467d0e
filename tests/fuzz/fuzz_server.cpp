// Drives the server core with arbitrary packets from several peers that are
// already in a room, plus connects, disconnects, ticks and clock jumps. The
// core must neither crash nor break its own invariants, whatever arrives.
//
// Input: a sequence of records [op][peer][len lo][len hi][bytes...].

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        spdlog::set_level(spdlog::level::off);
        return true;
    }();
    (void)quiet;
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
        default: core.OnReceive(peer, op & 1, packet, now); break;
        }
        CheckInvariants(core, "r");
    }
    core.Tick(now);
    return 0;
}
