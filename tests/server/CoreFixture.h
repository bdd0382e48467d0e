/*
 * Drives a ServerCore without sockets: Send and Raw hand bytes to OnReceive as if a peer had sent
 * them, and the transport stores what the core sends so that Received can decode it by type. A
 * test that changes Config does so before Make, which builds the core that the sending helpers
 * dereference. Now moves only when a test moves it, and the recorded packets and disconnects pile
 * up until a test clears them.
 */
#pragma once
// ServerCore with a recording transport: raw (even hostile) packets go in,
// the clock is the test's, and what the core sent can be decoded back.

#include "net/protocol/MessageCodec.h"
#include "server/ServerCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zb::server::testing {

using namespace zb::net;

struct Sent {
  PeerId To;
  uint8_t Channel;
  std::vector<uint8_t> Bytes;
};

class RecordingTransport : public ServerTransport {
 public:
  std::vector<Sent> Packets;
  std::vector<std::pair<PeerId, DisconnectReason>> Disconnects;
  void Send(std::span<const PeerId> to, uint8_t channel, bool, std::span<const uint8_t> bytes) override {
    // One record per recipient, so a broadcast to three peers adds three entries. The bytes are
    // copied because a span does not own them.
    for (PeerId p : to) Packets.push_back({p, channel, {bytes.begin(), bytes.end()}});
  }
  void Disconnect(PeerId peer, DisconnectReason reason) override { Disconnects.push_back({peer, reason}); }
};

class CoreFixture : public ::testing::Test {
 protected:
  ServerConfig Config;
  RecordingTransport Transport;
  ServerMetrics Metrics;
  std::unique_ptr<ServerCore> Core;
  uint64_t Now = 1000;

  void Make() { Core = std::make_unique<ServerCore>(Config, Transport, Metrics); }

  template <class M>
  void Send(PeerId p, const M& m, uint8_t channel = kReliableChannel) {
    Core->OnReceive(p, channel, EncodeMessage(m), Now);
  }
  void Raw(PeerId p, std::vector<uint8_t> bytes) { Core->OnReceive(p, kReliableChannel, bytes, Now); }

  /// Each peer from its own address unless one is given ("host:port").
  static std::string AddressOf(PeerId p) {
    return "10.0." + std::to_string(p / 256) + "." + std::to_string(p % 256) + ":4000";
  }
  void Hello(PeerId p, const std::string& nick = "cat", const std::string& address = "") {
    Core->OnConnect(p, address.empty() ? AddressOf(p) : address, Now);
    Send(p, OpHello{kProtocolVersion, nick});
  }
  /// Decoded server messages of one type sent to a peer.
  template <class E>
  std::vector<E> Received(PeerId p) {
    std::vector<E> out;
    // Raised limits, so a large server message is not skipped below as undecodable.
    CodecLimits relaxed;
    relaxed.MaxMessageBytes = 1 << 20;
    relaxed.MaxTotalElements = 1 << 20;
    for (const auto& s : Transport.Packets) {
      if (s.To != p) continue;
      ServerMessage m;
      if (DecodeServerMessage(s.Bytes, relaxed, m) != DecodeError::None) continue;
      if (auto* e = std::get_if<E>(&m)) out.push_back(*e);
    }
    return out;
  }
  // Searches the whole log, so an earlier error is still returned after a later success.
  ErrorCode LastErrorCode(PeerId p) {
    auto errors = Received<EvError>(p);
    return errors.empty() ? ErrorCode::None : errors.back().Code;
  }
  bool Disconnected(PeerId p, DisconnectReason r) {
    for (const auto& d : Transport.Disconnects)
      if (d.first == p && d.second == r) return true;
    return false;
  }
  void CreateRoom(PeerId p, const std::string& id = "") {
    OpCreateRoom c;
    c.RoomId = id;
    c.MaxPlayers = 8;
    Send(p, c);
  }
};

}  // namespace zb::server::testing
