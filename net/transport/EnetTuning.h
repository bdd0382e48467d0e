#pragma once
// ENet settings both ends of a game connection share, tuned for a phone's
// network: the link may go silent for seconds (a lift, a tunnel, a switch
// between cells) and still be worth keeping.

#include <enet/enet.h>

#include <cstdint>

namespace zb::net {

/// A connection counts as lost only after this long without any
/// acknowledgement; client and server use the same figure.
inline constexpr uint32_t kDefaultPeerTimeoutMs = 15000;
/// Longest wait between resends of an unacknowledged reliable packet.
inline constexpr uint32_t kMaxResendIntervalMs = 1000;

/// Drops the peer after timeoutMs without an acknowledgement, and not before:
/// ENet's own rule also drops it once its resend interval, doubled on every
/// resend, passes a limit, which a short blackout reaches long before the time-out.
inline void ApplyPeerTimeout(ENetPeer* peer, uint32_t timeoutMs) {
  enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, timeoutMs, timeoutMs);
}

/// Stops ENet's packet throttle from dropping unreliable packets (stream
/// updates) when a round trip takes longer than the last one: on a loaded
/// host every jitter spike threw away a share of every stream, 3-22 % at
/// 512 players. The setting goes to the remote end too, so neither side
/// drops. Reliable traffic is not throttled by it either way; the stream
/// rate is bounded by the game, not by the link.
inline void KeepUnreliableTraffic(ENetPeer* peer) {
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

/// Keeps ENet's doubling resend interval at or below maxMs, so a link that
/// comes back after a blackout is heard from within that time instead of
/// after the next doubled wait (which can outlast the time-out). Call it
/// often (every service round); it only walks the packets still in flight.
inline void CapResendInterval(ENetPeer* peer, uint32_t maxMs = kMaxResendIntervalMs) {
  for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
       it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
    auto* command = reinterpret_cast<ENetOutgoingCommand*>(it);
    if (command->roundTripTimeout > maxMs) command->roundTripTimeout = maxMs;
  }
}

}  // namespace zb::net
