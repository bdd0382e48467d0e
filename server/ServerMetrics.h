#pragma once
// Counters the server keeps for the admin endpoint's /metrics.

#include <array>
#include <cstdint>

namespace zb::server {

enum class DropReason : uint8_t {
  Malformed = 0,    ///< undecodable packet
  RateLimited,      ///< per-peer message or byte rate exceeded
  ChatRateLimited,  ///< chat event rate exceeded
  NotOwner,         ///< stream entry from an actor that does not own the view
  UnknownView,      ///< stream entry or RPC for a view the room does not know
  NotInRoom,        ///< room traffic from a peer outside any room
  Refused,          ///< operation answered with an error
  NotAllowed,       ///< call on a fixed view from an actor that does not own it
  ConnectionLimit,  ///< connection refused: too many from its address
  HelloTimeout,     ///< connection closed: no hello in time
  GuessLimited,     ///< password attempt refused: too many from the address or on the room
  Count
};
const char* DropReasonName(DropReason reason);  ///< snake_case label for Prometheus

struct ServerMetrics {
  uint64_t MessagesIn = 0;
  uint64_t BytesIn = 0;
  uint64_t MessagesOut = 0;  ///< packets queued to peers (one per recipient)
  uint64_t BytesOut = 0;
  uint64_t Connects = 0;
  uint64_t Disconnects = 0;
  uint64_t AbuseDisconnects = 0;
  uint64_t Kicks = 0;
  uint64_t RoomsCreated = 0;
  uint64_t Rejoins = 0;          ///< actors that took their place back with a token
  uint64_t InactiveExpired = 0;  ///< inactive actors whose time ran out
  std::array<uint64_t, size_t(DropReason::Count)> Drops{};

  void Drop(DropReason r) { ++Drops[size_t(r)]; }
  uint64_t Dropped(DropReason r) const { return Drops[size_t(r)]; }
};

}  // namespace zb::server
