// The cat's network side: what the owner streams, how a copy plays back what
// it reads, what a peer's malformed update or teleport does, the teleport
// out of a seat, and the catch notice.
//
// Offline every cat is owned locally, so a "remote copy" here is a cat whose
// own physics step is switched off, fed stream reads directly, and stepped by
// Interpolate() once per physics step, as a remote copy's step does.

#include "engine/core/Log.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/session/GameManager.h"
#include "test_PetFixture.h"

namespace zb::game::testing {
namespace {

// Exercises a cat's network side without a connection: what OnSerializeView writes and accepts,
// how Interpolate() plays it back, and which RPC calls are obeyed. Update() packs position,
// rotation and input in the order the cat reads them, Receive() delivers the message, and a
// physics-step hook then runs Interpolate(), so a test sets the arrival rate by mixing Receive()
// with Frames(). The pose in a message is a world pose on foot and an offset from the seat while
// riding, and several tests deliver one just after the cat has changed between the two.
net::NetworkStream Update(const Vector3& pos, const Quaternion& rot, const Vector3& input) {
  return net::NetworkStream(std::vector<net::Value>{net::Value(net::ToWire(pos)), net::Value(net::ToWire(rot)),
                                                    net::Value(net::ToWire(input))});
}

class PetReplicationTest : public PetWorld {
 protected:
  /// A copy that only interpolates: its own step is off, a physics-step hook
  /// runs Interpolate().
  CatParts RemoteCopy(const Vector3& at = {}) {
    CatParts c = MakeCat({.position = at, .rigidbody = false, .withStick = false});
    c.pet->SetEnabled(false);
    PetController* pet = c.pet;
    m_hook = world.AddHook(FramePhase::PhysicsStep, [pet] { pet->Interpolate(); });
    return c;
  }
  void Receive(PetController* pet, net::NetworkStream s) { pet->OnSerializeView(s, net::MessageInfo{}); }
  void TearDown() override {
    // The hook holds a raw pointer to the cat, so it is removed before the base class tears the
    // world down.
    if (m_hook) world.RemoveHook(m_hook);
    PetWorld::TearDown();
  }
  // Zero means that no hook is installed. Only one id is kept, so a test can have one
  // interpolating copy at a time.
  int m_hook = 0;
};

// --- Writing -----------------------------------------------------------------------

TEST_F(PetReplicationTest, TheOwnerWritesWorldPoseOnFootAndSeatPoseWhileSeated) {
  CatParts cat = MakeCat({.position = {1, 2, 3}, .yaw = 30, .rigidbody = false});
  cat.stick->Movement = {0.5f, 0, 1};
  // Gives the smoothed input time to build up, so that the value compared below is not zero.
  Frames(40);
  net::NetworkStream w(true);
  cat.pet->OnSerializeView(w, {});
  ASSERT_EQ(w.Count(), 3u);
  // A stream made with true collects values, and one made from a list of values hands them out.
  // Passing the list across plays the part of the network.
  net::NetworkStream r(w.TakeValues());
  EXPECT_LT(Vector3::Distance(r.ReceiveVector3(), cat.root->transform()->position()), 1e-5f);
  EXPECT_LT(Quaternion::Angle(r.ReceiveQuaternion(), cat.root->transform()->rotation()), 1e-3f);
  EXPECT_EQ(r.ReceiveVector3(), cat.pet->MoveInput());

  FakeVehicle* kart = MakeVehicle({5, 0, 5});
  Seat(cat, kart);
  // The kart stands at 5, 0, 5, so a world pose written by mistake would be far from this small
  // offset.
  cat.root->transform()->SetLocalPosition({0, 0.01f, 0.02f});
  net::NetworkStream w2(true);
  cat.pet->OnSerializeView(w2, {});
  net::NetworkStream r2(w2.TakeValues());
  EXPECT_EQ(r2.ReceiveVector3(), Vector3(0, 0.01f, 0.02f));
  EXPECT_LT(Quaternion::Angle(r2.ReceiveQuaternion(), Quaternion::Identity()), 1e-3f);
}

// --- Reading and blending -------------------------------------------------------------

TEST_F(PetReplicationTest, ACopyWithNoUpdateStaysWhereItWasCreated) {
  CatParts cat = RemoteCopy({2, 0, 2});
  // The copy is given input but no update, so a copy that walked on its own input would leave its
  // place and fail.
  cat.pet->SetMoveInput({1, 0, 1});
  Frames(20);
  EXPECT_EQ(cat.root->transform()->position(), Vector3(2, 0, 2));
  EXPECT_FALSE(cat.pet->InterpolationStarted());
}

TEST_F(PetReplicationTest, ACopyStandsAtTheFirstUpdateAtOnceThenFollowsASteadyStreamWithoutStopping) {
  // The owner runs along x at 1 unit/s and sends every 0.1 s; the copy
  // steps every 0.02 s.
  CatParts cat = RemoteCopy({-1, 0, 0});
  Transform* t = cat.root->transform();
  Receive(cat.pet, Update({0, 0, 0}, Quaternion::Identity(), {0, 0, 1}));
  Frames(1);
  EXPECT_LT(Vector3::Distance(t->position(), {0, 0, 0}), 1e-4f) << "glided from where it was created";
  // Both start outside the range of a normal step, so the first measured step replaces them.
  float last = t->position().x, least = 1, most = 0;
  for (int step = 1; step <= 150; ++step) {
    // Every fifth step sends x = step * 0.02: step 5 sends 0.1, step 10 sends 0.2, which is the
    // owner's place at that moment.
    if (step % 5 == 0) Receive(cat.pet, Update({step * 0.02f, 0, 0}, Quaternion::Identity(), {0, 0, 1}));
    Frames(1);
    const float x = t->position().x;
    // The first 30 steps are left out while playback settles to its steady delay.
    if (step > 30) {
      least = std::min(least, x - last);
      most = std::max(most, x - last);
      // Shown about one interval and the margin behind the newest update.
      EXPECT_NEAR(step * 0.02f - x, 0.15f, 0.06f) << "step " << step;
    }
    last = x;
  }
  // The owner covers 0.02 per step, so the bounds allow a tenth either way. A copy that paused
  // between updates would show a step near 0, and one that jumped to each update a step near 0.1.
  EXPECT_GT(least, 0.018f) << "a step slower than the owner moves";
  EXPECT_LT(most, 0.022f);
  EXPECT_GT(cat.pet->MoveInput().z, 0.9f);
}

TEST_F(PetReplicationTest, ACopyFirstSeenFarFromItsOwnerDoesNotSweepThroughTheLocalCat) {
  // The copy appears at a spawn point; its owner is already 8 units on, and
  // this peer's own cat stands halfway between.
  CatParts copy = MakeCat({.position = {0, 0, 0}, .withStick = false}, [](CatParts& c) {
    // The body is made kinematic and free of gravity as the cat is built, so that only
    // Interpolate() moves it. RemoteCopy() is not used here because it makes a cat without a body,
    // which could not push anything.
    c.rb->SetIsKinematic(true);
    c.rb->SetUseGravity(false);
  });
  copy.pet->SetEnabled(false);
  PetController* pet = copy.pet;
  m_hook = world.AddHook(FramePhase::PhysicsStep, [pet] { pet->Interpolate(); });
  // There is no floor in this test, so with gravity on the local cat would fall and spoil the
  // distance check.
  CatParts local = MakeCat({.position = {4, 0, 0}}, [](CatParts& c) { c.rb->SetUseGravity(false); });
  Frames(2);
  const Vector3 before = local.root->transform()->position();
  Receive(copy.pet, Update({8, 0, 0}, Quaternion::Identity(), {}));
  Frames(1);
  EXPECT_LT(Vector3::Distance(copy.root->transform()->position(), {8, 0, 0}), 1e-4f) << "placed at once";
  // These frames give a push time to show. Had the copy travelled from 0 to 8 along x, it would
  // have passed through the local cat at 4.
  Frames(20);
  EXPECT_LT(Vector3::Distance(local.root->transform()->position(), before), 0.01f) << "the copy shoved the local cat";
}

TEST_F(PetReplicationTest, AStarvedCopyRunsOnBrieflyThenHoldsWithNoInput) {
  CatParts cat = RemoteCopy();
  Transform* t = cat.root->transform();
  // Step 50 is itself a sending step, so the last update received puts the owner at x = 1.0.
  for (int step = 0; step <= 50; ++step) {
    if (step % 5 == 0) Receive(cat.pet, Update({step * 0.02f, 0, 0}, Quaternion::Identity(), {0, 0, 1}));
    Frames(1);
  }
  Frames(50);  // a second without updates
  const float held = t->position().x;
  EXPECT_GT(held, 1.0f) << "stopped at the last update instead of running on";
  // At 1 unit/s, 0.15 units is 0.15 s of running on, and 0.03 is slack, so the copy must stop
  // short of 1.18.
  EXPECT_LT(held, 1.0f + 0.15f + 0.03f) << "ran on too long";
  Frames(20);
  // Exact equality is meant: the copy has to stand still, not creep.
  EXPECT_EQ(t->position().x, held);
  EXPECT_EQ(cat.pet->MoveInput(), Vector3::Zero());
}

TEST_F(PetReplicationTest, RotationTakesTheShorterArc) {
  CatParts cat = RemoteCopy();
  const Quaternion q = Quaternion::Euler(0, 10, 0);
  // A quaternion and its negative describe the same orientation, so the copy has to accept either
  // sign.
  Receive(cat.pet, Update({}, q.Scaled(-1.0f), {}));  // the same rotation, negated
  Frames(20);
  EXPECT_LT(Quaternion::Angle(cat.root->transform()->rotation(), q), 1e-3f);
}

TEST_F(PetReplicationTest, TheInputFollowsTheStreamAndGoesToZeroOnceTheCopyHolds) {
  // The physics step is set to the frame length used below, so each frame runs one step. The
  // setting is global and is put back at the end for the tests that follow.
  Time::SetFixedDeltaTime(0.01f);
  CatParts cat = RemoteCopy();
  FakeVehicle* kart = MakeVehicle();  // seated, the copy hands its input on to the vehicle
  Seat(cat, kart);
  Receive(cat.pet, Update({}, Quaternion::Identity(), {1, 0, 1}));
  Frames(20, 0.01f);  // fresh: the copy's smoothed input follows the owner's
  EXPECT_GT(cat.pet->MoveInput().x, 0.6f);
  EXPECT_EQ(kart->LastInput, cat.pet->MoveInput());
  // Sixty frames of 0.01 s are 0.6 s without an update.
  Frames(60, 0.01f);  // long without an update: the copy holds and stops
  EXPECT_EQ(cat.pet->MoveInput(), Vector3::Zero());
  EXPECT_EQ(kart->LastInput, Vector3::Zero());
  Time::SetFixedDeltaTime(0.02f);
}

TEST_F(PetReplicationTest, ASeatedCopyBlendsInTheSeatsSpace) {
  CatParts cat = RemoteCopy();
  FakeVehicle* kart = MakeVehicle({10, 0, 0});
  Seat(cat, kart);
  Receive(cat.pet, Update({0, 0.05f, 0}, Quaternion::Identity(), {}));
  Frames(10);
  EXPECT_LT(Vector3::Distance(cat.root->transform()->localPosition(), Vector3(0, 0.05f, 0)), 1e-5f);
  // The kart stands at x = 10. Had the offset been taken as a world position, the cat would be
  // near x = 0 instead.
  EXPECT_NEAR(cat.root->transform()->position().x, 10.0f, 1e-4f);
}

TEST_F(PetReplicationTest, AnUpdateWrittenBeforeTheSeatCallIsNotReadInTheSeatsSpace) {
  // The owner's last on-foot update (world pose beside the kart) overtakes
  // nothing: it arrives just after the seat call, on the other channel.
  CatParts cat = RemoteCopy({9.6f, 0, 0.4f});
  FakeVehicle* kart = MakeVehicle({10, 0, 0});
  Receive(cat.pet, Update({9.6f, 0, 0.4f}, Quaternion::Identity(), {}));
  Frames(5);
  Seat(cat, kart);
  // The message carries no mark of which space its pose is in. Read as a seat offset, this one
  // would put the cat near x = 19.7, almost ten units from the kart.
  Receive(cat.pet, Update({9.7f, 0, 0.35f}, Quaternion::Identity(), {}));
  Frames(10);
  EXPECT_LT(cat.root->transform()->localPosition().Magnitude(), 1e-4f)
      << "the stale world pose was read as a seat offset";
  // The owner's seated updates that follow are taken as usual.
  Receive(cat.pet, Update({0, 0.05f, 0}, Quaternion::Identity(), {}));
  Frames(10);
  // Refusing the stale pose must not shut the stream out: a small offset, as a seated owner sends,
  // is followed again.
  EXPECT_LT(Vector3::Distance(cat.root->transform()->localPosition(), Vector3(0, 0.05f, 0)), 1e-5f);
}

TEST_F(PetReplicationTest, AnUpdateWrittenBeforeLeavingIsNotReadAsAWorldPose) {
  CatParts cat = RemoteCopy();
  FakeVehicle* kart = MakeVehicle({10, 0, 0});
  Seat(cat, kart);
  Receive(cat.pet, Update({0, 0.05f, 0}, Quaternion::Identity(), {}));
  Frames(10);
  // Out of the seat, standing beside the kart, as the leave call puts it.
  cat.pet->SetVehicle(nullptr);
  // The test undoes the seating by hand: the cat's vehicle, the kart's passenger and the parent
  // link all have to go, or one side would still count the cat as riding.
  kart->Seated = nullptr;
  cat.root->transform()->SetParent(nullptr, false);
  cat.root->transform()->SetPositionAndRotation({10, 1.25f, 0}, Quaternion::Identity());
  // Taken as a world pose, this would drag the cat from x = 10 to almost the origin.
  Receive(cat.pet, Update({0, 0.05f, 0}, Quaternion::Identity(), {}));  // seat offset, late
  Frames(10);
  EXPECT_LT(Vector3::Distance(cat.root->transform()->position(), Vector3(10, 1.25f, 0)), 1e-4f);
  // A pose close to where the cat now stands is followed again, so only the late seat offset was
  // refused.
  Receive(cat.pet, Update({10.5f, 0.1f, 0}, Quaternion::Identity(), {}));
  Frames(10);
  EXPECT_LT(Vector3::Distance(cat.root->transform()->position(), Vector3(10.5f, 0.1f, 0)), 1e-4f);
}

struct BadUpdate {
  const char* name;
  std::vector<net::Value> values;
};

class MalformedUpdate : public PetReplicationTest, public ::testing::WithParamInterface<BadUpdate> {};

// The copy starts at 1, 1, 1, so a bad message read as zeros would show as a move.
// InterpolationStarted() must stay false too, since a half-accepted update would be played back
// later.
TEST_P(MalformedUpdate, IsDroppedWhole) {
  CatParts cat = RemoteCopy({1, 1, 1});
  Receive(cat.pet, net::NetworkStream(GetParam().values));
  EXPECT_FALSE(cat.pet->InterpolationStarted());
  Frames(5);
  EXPECT_EQ(cat.root->transform()->position(), Vector3(1, 1, 1));
}

// Both tables of malformed input below use these. Such values have to be stopped on arrival,
// because any arithmetic with NaN gives NaN again and would spoil the pose for good.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each case breaks one thing. WrongKinds has the right number of values but an integer for the
// position, InfiniteInput has a good pose, and a rotation of four zeros has no length and cannot
// be normalised.
INSTANTIATE_TEST_SUITE_P(
    Updates, MalformedUpdate,
    ::testing::Values(
        BadUpdate{"Empty", {}}, BadUpdate{"Short", {net::Value(net::Vec3{1, 2, 3}), net::Value(net::Quat{})}},
        BadUpdate{"WrongKinds", {net::Value(int32_t(1)), net::Value(net::Quat{}), net::Value(net::Vec3{})}},
        BadUpdate{"NaNPosition", {net::Value(net::Vec3{kNaN, 0, 0}), net::Value(net::Quat{}), net::Value(net::Vec3{})}},
        BadUpdate{"InfiniteInput",
                  {net::Value(net::Vec3{}), net::Value(net::Quat{}), net::Value(net::Vec3{kInf, 0, 0})}},
        BadUpdate{"ZeroRotation",
                  {net::Value(net::Vec3{}), net::Value(net::Quat{0, 0, 0, 0}), net::Value(net::Vec3{})}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Teleport ----------------------------------------------------------------------

TEST_F(PetReplicationTest, TeleportMovesTheCatAndTheNextTouchDownLands) {
  Floor();
  CatParts cat = MakeCat();
  Frames(5);
  ASSERT_TRUE(cat.pet->Grounded());
  const Quaternion rot = Quaternion::Euler(0, 45, 0);
  cat.pet->Teleport({3, 0.5f, -2}, rot);
  // Teleport clears the grounded state itself, before any physics step, and so the next contact
  // counts as a landing.
  EXPECT_FALSE(cat.pet->Grounded());
  EXPECT_EQ(cat.root->transform()->position(), Vector3(3, 0.5f, -2));
  float lastShake = cat.shake->Progress();
  int shakes = 0;
  for (int i = 0; i < 60; ++i) {
    Frames(1);
    // Progress falls only when the shake starts over, so each drop from one frame to the next
    // counts as one landing.
    if (cat.shake->Progress() < lastShake) ++shakes;
    lastShake = cat.shake->Progress();
  }
  // Exactly one: none would mean the landing went unnoticed, and more would mean that ground
  // contact flickered after the touch-down.
  EXPECT_EQ(shakes, 1);
  const Vector3 p = cat.root->transform()->position();
  EXPECT_NEAR(p.x, 3.0f, 1e-3f);  // the physics step took the teleport, not the old pose
  EXPECT_NEAR(p.z, -2.0f, 1e-3f);
}

TEST_F(PetReplicationTest, ATeleportedCopyHoldsTheNewPoseUntilTheNextUpdate) {
  CatParts cat = RemoteCopy();
  Receive(cat.pet, Update({1, 0, 0}, Quaternion::Identity(), {}));
  Frames(10);
  // The update received earlier still points at 1, 0, 0. If the teleport did not discard it, the
  // frames that follow would pull the copy back there.
  cat.pet->Teleport_RPC({-5, 0, 5}, Quaternion::Identity(), net::MessageInfo{});
  Frames(10);
  EXPECT_EQ(cat.root->transform()->position(), Vector3(-5, 0, 5));
}

TEST_F(PetReplicationTest, TeleportWhileSeatedLeavesTheSeatFirst) {
  CatParts cat = MakeCat({.rigidbody = false});
  FakeVehicle* kart = MakeVehicle({4, 0, 0});
  Seat(cat, kart);
  cat.pet->Teleport({0, 2, 0}, Quaternion::Identity());
  // Leaving is the last call the kart sees, so nothing reaches the vehicle after the cat is out.
  EXPECT_EQ(kart->Calls.back(), "ForcedLocalLeaveVehicle");
  EXPECT_FALSE(cat.pet->HasVehicle());
  EXPECT_EQ(cat.root->transform()->parent(), nullptr);
  // Leaving lifts the cat; the teleport came after, so its pose is exact.
  EXPECT_EQ(cat.root->transform()->position(), Vector3(0, 2, 0));
  // The shadow has to be on again once the cat is on foot.
  EXPECT_TRUE(cat.shadow->gameObject()->activeSelf());
}

struct BadTeleport {
  const char* name;
  net::RpcArgs args;
};

class MalformedTeleport : public PetReplicationTest, public ::testing::WithParamInterface<BadTeleport> {};

TEST_P(MalformedTeleport, IsIgnored) {
  CatParts cat = MakeCat({.position = {1, 1, 1}, .rigidbody = false});
  // The call goes through the view by name, as one from the network would, so the arguments are
  // checked before the cat sees them.
  cat.view->InvokeRpc("Teleport_RPC", GetParam().args, net::MessageInfo{});
  EXPECT_EQ(cat.root->transform()->position(), Vector3(1, 1, 1));
}

// Extra has two good arguments and one too many, so the count must match exactly. Swapped has the
// right count but the wrong order of types.
INSTANTIATE_TEST_SUITE_P(
    Args, MalformedTeleport,
    ::testing::Values(BadTeleport{"None", {}}, BadTeleport{"OnlyPosition", {net::Value(net::Vec3{5, 5, 5})}},
                      BadTeleport{"Swapped", {net::Value(net::Quat{}), net::Value(net::Vec3{5, 5, 5})}},
                      BadTeleport{"Extra", {net::Value(net::Vec3{5, 5, 5}), net::Value(net::Quat{}), net::Value(1)}},
                      BadTeleport{"NaN", {net::Value(net::Vec3{kNaN, 5, 5}), net::Value(net::Quat{})}},
                      BadTeleport{"ZeroRotation", {net::Value(net::Vec3{5, 5, 5}), net::Value(net::Quat{0, 0, 0, 0})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PetReplicationTest, AWellFormedTeleportCallIsCarriedOut) {
  CatParts cat = MakeCat({.rigidbody = false});
  // A rotation of length 2 is accepted and normalised, here to no turn at all. Only a length of
  // zero, as in the table above, leaves nothing to normalise.
  cat.view->InvokeRpc("Teleport_RPC", {net::Value(net::Vec3{5, 6, 7}), net::Value(net::Quat{0, 0, 0, 2})}, {});
  EXPECT_EQ(cat.root->transform()->position(), Vector3(5, 6, 7));
  EXPECT_LT(Quaternion::Angle(cat.root->transform()->rotation(), Quaternion::Identity()), 1e-3f);
}

// --- Caught --------------------------------------------------------------------------

TEST_F(PetReplicationTest, ACatchWritesOneGotCaughtLineWithTheOwnersNickname) {
  // The name is set before the cat is made, so that its owner already carries it.
  net::Network::SetNickName("Whiskers");
  GameObject* chatObj = world.CreateGameObject("Chat");
  auto* chat = chatObj->AddComponent<ChatMenu>();
  world.CreateGameObject("GameManager")->AddComponent<GameManager>();
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(1);
  cat.pet->GotCaught();
  Frames(1);
  int lines = 0;
  for (auto& e : chat->Entries()) {
    // Other chat lines are skipped, so the test does not depend on what else the chat shows.
    if (e.Message().find("got caught.") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(e.Message().find("Whiskers"), std::string::npos) << e.Message();
  }
  // One catch must give one line, not one from each object that hears of it.
  EXPECT_EQ(lines, 1);
}

// --- Who may call ---------------------------------------------------------------------

TEST_F(PetReplicationTest, OnlyTheCatsOwnerCanMakeItJumpMeowTeleportOrGetCaught) {
  world.CreateGameObject("Chat")->AddComponent<ChatMenu>();
  auto* gm = world.CreateGameObject("GameManager")->AddComponent<GameManager>();
  CatParts cat = RemoteCopy({1, 1, 1});
  cat.view->SetNetworkIdentity(2001, 2, 2, "cu_cat", {}, false);  // actor 2's cat
  // This test runs no Frames(), so the manager is given its chat directly.
  gm->Chat = world.FindObjectOfType<ChatMenu>();
  ChatMenu* chat = gm->Chat.Get();
  ASSERT_NE(chat, nullptr);
  const net::RpcArgs teleport{net::Value(net::Vec3{9, 0, 9}), net::Value(net::Quat{0, 0, 0, 1})};
  auto caughtLines = [&] {
    int n = 0;
    // The comparison yields 0 or 1, so the sum is the number of matching lines.
    for (auto& e : chat->Entries()) n += e.Message().find("got caught.") != std::string::npos;
    return n;
  };
  // The refused senders come first. Once a call is accepted the jump time and the position stay
  // changed, and a later refusal could not be told from them. Sounds and chat lines are counted
  // anew for each sender.
  for (int sender : {3, 1, 0, 2}) {  // another player, the master, a call made here, the owner
    SCOPED_TRACE("sender " + std::to_string(sender));
    // Sender 0 marks a call made on this machine and is obeyed like the owner. The master, actor
    // 1, gets no special right over another player's cat.
    const bool owner = sender == 2 || sender == 0;
    const net::MessageInfo info{sender, 0.0, 2001};
    const std::size_t soundsBefore = sounds.size();
    const int linesBefore = caughtLines();
    cat.view->InvokeRpc("Jump_RPC", {}, info);
    EXPECT_EQ(cat.pet->JumpTime() > 0.0f, owner);
    cat.view->InvokeRpc("Meow_RPC", {}, info);
    EXPECT_EQ(sounds.size() - soundsBefore, owner ? 1u : 0u);
    cat.view->InvokeRpc("Teleport_RPC", teleport, info);
    EXPECT_EQ(cat.root->transform()->position() == Vector3(9, 0, 9), owner);
    cat.view->InvokeRpc("Caught_RPC", {}, info);
    EXPECT_EQ(caughtLines() - linesBefore, owner ? 1 : 0);
  }
}

// --- Remote set-up -------------------------------------------------------------------

TEST_F(PetReplicationTest, ARemoteCopyHasNoCameraNoInputAndAKinematicBody) {
  // The cat is built with an input reader, so there is something for the set-up to switch off.
  CatParts cat = MakeCat({.withInput = true});
  cat.pet->SetupRemoteCopy();
  EXPECT_FALSE(cat.rig->gameObject()->activeSelf());
  EXPECT_FALSE(cat.input->enabled());
  // A kinematic body is not moved by forces or gravity, which would otherwise work against the
  // streamed pose.
  EXPECT_TRUE(cat.rb->isKinematic());
}

}  // namespace
}  // namespace zb::game::testing
