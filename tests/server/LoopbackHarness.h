#pragma once
// A room server on an ephemeral loopback port and real RoomClients, all
// serviced on the test's thread. Every wait is bounded by time and count.
//
// The clients reach the server over ENet, or over WebSocket when the
// environment says ZEMBROLT_TEST_LINK=ws: tests/CMakeLists.txt runs the
// server's tests both ways, so every rule is checked on both transports.

#include "net/transport/RoomClient.h"
#include "server/Server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zb::test {

/// A RoomClient and everything it has received, in order.
struct TestClient {
  net::RoomClient Client;
  std::vector<net::ClientEvent> Log;

  explicit TestClient(net::RoomClientSettings s = {}) : Client(s) {}

  void Drain() {
    net::ClientEvent e;
    while (Client.Poll(e)) Log.push_back(std::move(e));
  }
  template <class E>
  std::vector<const E*> All() const {
    std::vector<const E*> out;
    for (const auto& e : Log)
      if (const auto* x = std::get_if<E>(&e)) out.push_back(x);
    return out;
  }
  template <class E>
  std::size_t Count() const {
    return All<E>().size();
  }
  template <class E>
  const E* Last() const {
    auto all = All<E>();
    return all.empty() ? nullptr : all.back();
  }
  const net::EvError* LastError() const { return Last<net::EvError>(); }
};

/// The link the harness's clients use (see the top of this file).
inline net::LinkKind HarnessLink() {
  const char* v = std::getenv("ZEMBROLT_TEST_LINK");
  return v && std::string(v) == "ws" ? net::LinkKind::WebSocket : net::LinkKind::Enet;
}

class LoopbackHarness {
 public:
  net::LinkKind Link = HarnessLink();
  server::ServerConfig Config;
  std::unique_ptr<server::Server> Srv;
  std::vector<std::unique_ptr<TestClient>> Clients;

  explicit LoopbackHarness(std::function<void(server::ServerConfig&)> tweak = {}) {
    Config.BindAddress = "127.0.0.1";
    Config.Port = 0;
    if (Link != net::LinkKind::Enet) {
      Config.WebSocket = true;
      Config.WebSocketPort = 0;
    }
    if (tweak) tweak(Config);
    Srv = std::make_unique<server::Server>(Config);
    EXPECT_TRUE(Srv->Start()) << Srv->Error();
  }

  uint16_t Port() const { return Srv->Port(); }
  /// The port the harness's clients connect to (UDP or WebSocket).
  uint16_t ClientPort() const { return Link == net::LinkKind::Enet ? Srv->Port() : Srv->WebSocketPort(); }

  /// Services server and clients until pred() holds or timeoutMs passes.
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int round = 0; round < 100000; ++round) {
      PumpOnce();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return false;
  }
  /// Services everything for a while (to show that something does NOT arrive).
  void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  void PumpOnce() {
    if (Srv) Srv->Service(1);
    for (auto& c : Clients) {
      c->Client.Service(0);
      c->Drain();
    }
  }

  /// A client connected and welcomed.
  TestClient& Connect(const std::string& nickname, net::RoomClientSettings s = {}) {
    Clients.push_back(std::make_unique<TestClient>(s));
    TestClient& c = *Clients.back();
    EXPECT_TRUE(c.Client.Connect("127.0.0.1", ClientPort(), nickname, Link));
    EXPECT_TRUE(PumpUntil([&] { return c.Client.IsConnected(); })) << nickname << " did not connect";
    return c;
  }

  /// Creates a room with the game's four properties and waits until inside.
  std::string CreateRoom(TestClient& c, uint8_t maxPlayers = 8, std::string passwordHash = "", bool visible = true) {
    net::CreateRoomRequest r;
    r.Properties.Set(std::string("name"), net::Value("Room 1234"));
    r.Properties.Set(std::string("map"), net::Value(int32_t(0)));
    r.Properties.Set(std::string("mode"), net::Value(int32_t(1)));
    r.Properties.Set(std::string("pw"), net::Value(""));
    r.LobbyProperties = {"name", "map", "mode", "pw"};
    r.MaxPlayers = maxPlayers;
    r.Visible = visible;
    r.PasswordHash = std::move(passwordHash);
    const std::size_t before = c.Count<net::EvRoomJoined>();
    EXPECT_TRUE(c.Client.CreateRoom(r));
    EXPECT_TRUE(PumpUntil([&] { return c.Count<net::EvRoomJoined>() > before; }));
    return c.Client.Room().Id;
  }

  bool Join(TestClient& c, const std::string& id, const std::string& hash = "") {
    const std::size_t before = c.Count<net::EvRoomJoined>();
    const std::size_t errors = c.Count<net::EvError>();
    EXPECT_TRUE(c.Client.JoinRoom(id, hash));
    PumpUntil([&] { return c.Count<net::EvRoomJoined>() > before || c.Count<net::EvError>() > errors; });
    return c.Count<net::EvRoomJoined>() > before;
  }

  /// The most common start: A, B and C connected, A's room with B and C in
  /// it. `Joined` is false when either join failed.
  struct RoomOfThree {
    TestClient& A;
    TestClient& B;
    TestClient& C;
    std::string Id;
    bool Joined;
  };
  RoomOfThree ThreeInARoom() {
    TestClient& a = Connect("A");
    TestClient& b = Connect("B");
    TestClient& c = Connect("C");
    const std::string id = CreateRoom(a);
    const bool joined = Join(b, id) && Join(c, id);
    return {a, b, c, id, joined};
  }
};

}  // namespace zb::test
