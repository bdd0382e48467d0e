// A vehicle whose view changes hands in a room of a real room server on
// loopback: this game (the master, actor 1) and a bare room client as the
// other player (actor 2), who takes the view over, streams the vehicle's
// pose and hands it back. While the stream places this copy nothing may
// give its body a speed of its own, and once the copy drives again it goes
// on from the pose played back last at no more than the speed the stream
// moved it (at most the top speed): it stays in the level.

#include <chrono>
#include <cmath>
#include <memory>

#include "game/pet/VehicleDrive.h"
#include "net/transport/RoomClient.h"
#include "server/Server.h"
#include "test_VehicleFixture.h"
#include "tests/server/LoopbackServer.h"

namespace zb::game::testing {
namespace {

namespace vd = vehicle_drive;

float HorizontalSpeed(const Vector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

class VehicleHandoverTest : public VehicleWorld {
 protected:
  void SetUp() override {
    VehicleWorld::SetUp();
    srv = std::make_unique<server::Server>(zb::test::LoopbackServerConfig());
    ASSERT_TRUE(srv->Start()) << srv->Error();
    net::Network::SetOfflineMode(false);
    net::Network::SetServerAddress("127.0.0.1", srv->Port());
    ASSERT_TRUE(net::Network::ConnectUsingSettings());
    ASSERT_TRUE(Until([] { return net::Network::IsConnectedAndReady(); }));
    net::RoomOptions o;
    o.MaxPlayers = 4;
    ASSERT_TRUE(net::Network::CreateRoom("", o));
    ASSERT_TRUE(Until([] { return net::Network::InRoom(); }));
    other = std::make_unique<net::RoomClient>();
    ASSERT_TRUE(other->Connect("127.0.0.1", srv->Port(), "Other"));
    ASSERT_TRUE(Until([&] { return other->IsConnected(); }));
    other->JoinRoom(net::Network::CurrentRoom()->Name);
    ASSERT_TRUE(Until([&] { return other->InRoom(); }));
    Floor();
  }
  void TearDown() override {
    if (other) other->Disconnect();
    VehicleWorld::TearDown();  // leaves the room
    if (srv) srv->Shutdown();
  }

  /// One frame here (0.02 s: one physics step), with the server and the
  /// other player serviced around it.
  void Frame() {
    srv->Service(1);
    other->Service(0);
    net::ClientEvent ev;
    while (other->Poll(ev)) {}
    world.Frame(0.02f);
  }
  /// Frames until `done` or about 5 s of wall-clock time.
  template <typename F>
  bool Until(F done) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      if (srv) srv->Service(1);
      if (other) {
        other->Service(0);
        net::ClientEvent ev;
        while (other->Poll(ev)) {}
      }
      world.Frame(0.02f);
      if (done()) return true;
    }
    return false;
  }
  /// The other player streams the vehicle at `p` (yaw 0), as its game does.
  void Stream(const VehicleParts& v, const Vector3& p) {
    other->QueueStream(v.view->ViewID,
                       net::ObjectArray{net::Value(net::ToWire(p)), net::Value(net::ToWire(Quaternion::Identity()))});
    other->Flush();
  }

  std::unique_ptr<server::Server> srv;
  std::unique_ptr<net::RoomClient> other;
};

struct HandoverCase {
  const char* what;
  float streamSpeed;  ///< units/s the other player drives along z
  float lastJump;     ///< units the last update jumps ahead (a teleport), 0: none
  float height;       ///< units above the floor the stream holds it (the other player's ground)
  float minSpeed;     ///< horizontal speed just after the handback, at least
  float maxSpeed;     ///< and at most
};

TEST_F(VehicleHandoverTest, AVehicleHandedBackDrivesOnFromThePlayedBackPoseAtTheStreamsSpeed) {
  const HandoverCase cases[] = {
      {"parked", 0.0f, 0.0f, 0.0f, 0.0f, 0.05f},
      {"driving at 2 units/s", 2.0f, 0.0f, 0.0f, 1.6f, 2.4f},
      {"teleported by the other player just before", 0.0f, 3.0f, 0.0f, 0.0f, vd::kTopSpeed + 0.05f},
      // Gravity acts on the body between two placements; nothing of that
      // may be kept for the moment the copy is let go.
      {"held in the air by the stream", 0.0f, 0.0f, 0.3f, 0.0f, 0.05f},
  };
  int viewId = 101;
  for (const HandoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case its own vehicle (and view), well apart from the last.
    const Vector3 start{static_cast<float>(viewId - 101) * 5.0f, 0.0f, 0.0f};
    VehicleParts v = MakeVehicle({.position = start, .viewId = viewId++});
    Transform* t = v.root->transform();
    ASSERT_TRUE(Until([&] { return v.rb->velocity().Magnitude() < 0.01f && v.vehicle->IsMine(); }));

    // The other player takes the view and streams every 5 frames (0.1 s).
    other->RequestOwnership(v.view->ViewID);
    ASSERT_TRUE(Until([&] { return !v.vehicle->IsMine(); }));
    const Vector3 rest = t->position() + Vector3(0, c.height, 0);
    Vector3 streamed = rest;
    for (int f = 0; f < 100; ++f) {
      if (f % 5 == 0) {
        streamed.z = rest.z + c.streamSpeed * static_cast<float>(f) * 0.02f;
        if (c.lastJump > 0 && f == 95) streamed.z += c.lastJump;
        Stream(v, streamed);
      }
      Frame();
    }
    ASSERT_TRUE(v.vehicle->InterpolationStarted());

    // Handed back, the stream going on until it arrives: ours again, at the
    // pose the copy showed last.
    other->TransferOwnership(v.view->ViewID, kLocalActor);
    Vector3 shown = t->position();
    for (int f = 100; f < 400 && !v.vehicle->IsMine(); ++f) {
      if (f % 5 == 0) {
        streamed.z += c.streamSpeed * 0.1f;
        Stream(v, streamed);
      }
      shown = t->position();
      Frame();
    }
    ASSERT_TRUE(v.vehicle->IsMine());
    const Vector3 atHandback = t->position();
    EXPECT_LT(Vector3::Distance(atHandback, shown), 0.3f + c.lastJump + c.streamSpeed * 0.3f)
        << "from the pose played back, not somewhere else";
    Frame();
    const float speed = HorizontalSpeed(v.rb->velocity());
    EXPECT_GE(speed, c.minSpeed);
    EXPECT_LE(speed, c.maxSpeed);
    EXPECT_LT(std::fabs(v.rb->velocity().y), 0.45f) << "two steps of falling at most";
    // Nobody drives it now: for two seconds it never goes faster, and ends
    // up within what that speed covers.
    for (int f = 0; f < 100; ++f) {
      Frame();
      ASSERT_LE(HorizontalSpeed(v.rb->velocity()), c.maxSpeed + 1e-3f) << "frame " << f;
    }
    EXPECT_LT(HorizontalSpeed(t->position() - atHandback), c.maxSpeed * 2.2f + 0.05f);
    EXPECT_GT(t->position().y, -0.2f) << "still on the floor";
  }
}

}  // namespace
}  // namespace zb::game::testing
