// The room server over real loopback ENet with real RoomClients.

#include "tests/server/LoopbackHarness.h"

#include "server/ServerCore.h"

#include <poll.h>
#include <unistd.h>

using namespace zb;
using namespace zb::net;
using zb::test::LoopbackHarness;
using zb::test::TestClient;

namespace {

// The pointer reaches into the given event's own list, so it is good for as long as that event is.
// Null means this update does not mention the room; a room that went away shows up as an entry
// with Removed set.
const RoomInfo* FindListing(const EvRoomList& list, const std::string& id) {
  for (const auto& r : list.Rooms)
    if (r.Id == id) return &r;
  return nullptr;
}

/// Every room-list entry the lobby client got, flattened, in order.
std::vector<RoomInfo> Listings(const TestClient& c) {
  std::vector<RoomInfo> out;
  // Copies the entries out and keeps repeats: a room that was updated twice appears twice, so a
  // check over the result covers the whole history and not just the latest list.
  for (const auto* l : c.All<EvRoomList>()) out.insert(out.end(), l->Rooms.begin(), l->Rooms.end());
  return out;
}

// Builds a request without sending it. Each call takes a fresh view id from the client, so call it
// once the client is in its room: actor 1's first id below is 1001, actor 2's is 2001.
InstantiateRequest Cat(RoomClient& c, int32_t skin, int32_t hat) {
  InstantiateRequest r;
  r.Prefab = "cu_cat";
  r.Position = {1, 0, 2};
  r.ViewIds = {c.AllocateViewId()};
  // Order matters: skin is Data[0] and hat is Data[1], which is how the late joiner test reads
  // them back.
  r.Data = {Value(skin), Value(hat)};
  return r;
}

/// A opens a room, B joins, A's cat reaches B, and the link goes quiet.
void TwoInARoomWithACat(LoopbackHarness& h, TestClient& a, TestClient& b) {
  // A failed ASSERT here returns from this helper alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  ASSERT_TRUE(a.Client.Instantiate(Cat(a.Client, 0, 0)));
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvInstantiated>() == 1; }));
  // Lets leftover traffic drain. Callers take the server's message counters as a baseline right
  // after this and then compare exact differences.
  h.PumpFor(30);
}

}  // namespace

// One watcher stays in the lobby through the life of two rooms. Updates carry just what changed,
// so the checks look at the latest list and wait until it is about the room in question.
TEST(RoomServer, LobbyGetsRoomListAsDeltasAndRemovals) {
  LoopbackHarness h;
  TestClient& lobby = h.Connect("Watcher");
  TestClient& host = h.Connect("Host");
  TestClient& guest = h.Connect("Guest");
  ASSERT_TRUE(lobby.Client.JoinLobby());
  // JoinLobby returning true means the request went out, not that it was answered. The zero count
  // below has meaning only once the client is in the lobby.
  ASSERT_TRUE(h.PumpUntil([&] { return lobby.Client.InLobby(); }));
  EXPECT_EQ(lobby.Count<EvRoomList>(), 0u);  // no rooms yet: nothing to list

  // Room for two, so that the guest joining later fills it.
  const std::string id = h.CreateRoom(host, 2);
  ASSERT_FALSE(id.empty());
  EXPECT_GE(id.size(), 8u) << "server-assigned ids are long enough to be unique";
  ASSERT_TRUE(h.PumpUntil([&] { return lobby.Count<EvRoomList>() >= 1; }));
  const RoomInfo* first = FindListing(*lobby.Last<EvRoomList>(), id);
  ASSERT_NE(first, nullptr);
  // The creator is in its own room from the start and counts as a player.
  EXPECT_EQ(first->PlayerCount, 1);
  EXPECT_EQ(first->MaxPlayers, 2);
  EXPECT_EQ(*first->Properties.Find("name"), Value("Room 1234"));
  EXPECT_EQ(*first->Properties.Find("pw"), Value(""));

  // A second room: the update carries only the new room, not the first again.
  TestClient& other = h.Connect("Other");
  const std::string id2 = h.CreateRoom(other, 4);
  // Last is dereferenced without a null check, which holds because the wait above has already seen
  // a list arrive.
  ASSERT_TRUE(h.PumpUntil([&] { return FindListing(*lobby.Last<EvRoomList>(), id2) != nullptr; }));
  EXPECT_EQ(lobby.Last<EvRoomList>()->Rooms.size(), 1u);

  // The room fills up: it stays listed, with the new count.
  ASSERT_TRUE(h.Join(guest, id));
  ASSERT_TRUE(h.PumpUntil([&] {
    const RoomInfo* r = FindListing(*lobby.Last<EvRoomList>(), id);
    // The latest list may be about something else, hence the null check; the wait goes on until an
    // update shows this room at 2 of 2.
    return r && r->PlayerCount == 2;
  }));
  EXPECT_FALSE(FindListing(*lobby.Last<EvRoomList>(), id)->Removed);

  // Everyone leaves: the room is gone and the lobby hears a removal.
  ASSERT_TRUE(host.Client.LeaveRoom());
  ASSERT_TRUE(guest.Client.LeaveRoom());
  // Two leaves can mean more than one update. An entry that merely shows a lower count does not
  // end the wait, the one flagged Removed does.
  ASSERT_TRUE(h.PumpUntil([&] {
    const RoomInfo* r = FindListing(*lobby.Last<EvRoomList>(), id);
    return r && r->Removed;
  }));
  // Two rooms were made and one has emptied, so the room of "Other" is what remains.
  EXPECT_EQ(h.Srv->RoomCount(), 1u);

  // A latecomer to the lobby gets the current full list once.
  TestClient& late = h.Connect("Late");
  ASSERT_TRUE(late.Client.JoinLobby());
  // Joining the lobby gives a snapshot, not the history: the removed room is absent from it, even
  // as a removal.
  ASSERT_TRUE(h.PumpUntil([&] { return late.Count<EvRoomList>() == 1; }));
  ASSERT_EQ(late.Last<EvRoomList>()->Rooms.size(), 1u);
  EXPECT_EQ(late.Last<EvRoomList>()->Rooms[0].Id, id2);
}

// Visibility governs the listing alone. The guest gets in because it is handed the id, which the
// lobby was not told.
TEST(RoomServer, InvisibleRoomIsNeverListedButJoinableById) {
  LoopbackHarness h;
  TestClient& lobby = h.Connect("Watcher");
  TestClient& host = h.Connect("Host");
  TestClient& guest = h.Connect("Guest");
  ASSERT_TRUE(lobby.Client.JoinLobby());
  const std::string id = h.CreateRoom(host, 4, "", /*visible=*/false);
  // Something that should not happen cannot be waited for, so a fixed stretch of pumping gives a
  // stray listing time to arrive.
  h.PumpFor(100);
  // Looks through every update received and not just the last, since a listing followed by a
  // removal would slip past a check of the latest one.
  for (const auto& r : Listings(lobby)) EXPECT_NE(r.Id, id);
  EXPECT_TRUE(h.Join(guest, id));
}

// The third client collects one refusal after another without reconnecting: a refused join leaves
// it connected and free to try again, and LastError gives the newest answer.
TEST(RoomServer, JoinRefusalsCarryReasons) {
  LoopbackHarness h;
  TestClient& host = h.Connect("Host");
  TestClient& second = h.Connect("Second");
  TestClient& third = h.Connect("Third");
  const std::string id = h.CreateRoom(host, 2);
  ASSERT_TRUE(h.Join(second, id));

  EXPECT_FALSE(h.Join(third, id));
  // Guards the dereferences below. The later checks need no guard of their own, because an error
  // has been logged by then.
  ASSERT_NE(third.LastError(), nullptr);
  EXPECT_EQ(third.LastError()->Code, ErrorCode::RoomFull);
  EXPECT_EQ(third.LastError()->Message, "Room is full.");
  // Op holds the type number of the refused message, so a client can tell which of its requests
  // the error answers.
  EXPECT_EQ(third.LastError()->Op, uint8_t(MsgType::JoinRoom));

  EXPECT_FALSE(h.Join(third, "no-such-room"));
  EXPECT_EQ(third.LastError()->Code, ErrorCode::RoomNotFound);

  TestClient& closer = h.Connect("Closer");
  // Filled in by hand because the test needs both a chosen id and a room that is closed from the
  // start.
  CreateRoomRequest closed;
  closed.RoomId = "closed-room";
  closed.Open = false;
  ASSERT_TRUE(closer.Client.CreateRoom(closed));
  // Being closed does not keep the creator out: it enters its own room, and that keeps the room
  // alive for the two refusals that follow.
  ASSERT_TRUE(h.PumpUntil([&] { return closer.Client.InRoom(); }));
  EXPECT_EQ(closer.Client.Room().Id, "closed-room");
  EXPECT_FALSE(h.Join(third, "closed-room"));
  EXPECT_EQ(third.LastError()->Code, ErrorCode::RoomClosed);

  // A chosen id that exists already.
  TestClient& dup = h.Connect("Dup");
  // The same request again, while "closed-room" still exists. The call succeeds since it only
  // sends; the refusal comes back later as an error.
  ASSERT_TRUE(dup.Client.CreateRoom(closed));
  ASSERT_TRUE(h.PumpUntil([&] { return dup.LastError() != nullptr; }));
  EXPECT_EQ(dup.LastError()->Code, ErrorCode::RoomExists);
}

// Follows the master role through a non-master leaving, the master leaving and a lost connection.
// Actor numbers go up in join order, and the lowest one present holds the role.
TEST(RoomServer, MasterIsLowestRemainingActorAndSwitchesAtOnce) {
  LoopbackHarness h;
  auto [a, b, c, id, joined] = h.ThreeInARoom();
  ASSERT_TRUE(joined);
  EXPECT_EQ(a.Client.LocalActor(), 1);
  EXPECT_EQ(b.Client.LocalActor(), 2);
  EXPECT_EQ(c.Client.LocalActor(), 3);
  EXPECT_TRUE(a.Client.IsMasterClient());
  EXPECT_EQ(c.Client.Room().MasterActor, 1);

  // A non-master leaving changes nothing.
  ASSERT_TRUE(c.Client.LeaveRoom());
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvActorLeft>() == 1; }));
  // Checked after the leave has reached B, since a change of master would belong to that same
  // step.
  EXPECT_EQ(b.Count<EvMasterChanged>(), 0u);
  ASSERT_TRUE(h.Join(c, id));  // rejoins with a new number
  // Numbers are not handed out twice within a room: actor 3 left, yet the returning client becomes
  // 4. The room now holds 1, 2 and 4.
  EXPECT_EQ(c.Client.LocalActor(), 4);

  // The master leaves: the lowest remaining (2) takes over in the same step.
  ASSERT_TRUE(a.Client.LeaveRoom());
  // Waits for both remaining clients, because each keeps its own mirror of the room and both are
  // checked below.
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvMasterChanged>() == 1 && c.Count<EvMasterChanged>() == 1; }));
  EXPECT_EQ(b.Last<EvMasterChanged>()->MasterActor, 2);
  EXPECT_EQ(b.Last<EvMasterChanged>()->PreviousMaster, 1);
  EXPECT_TRUE(b.Client.IsMasterClient());
  EXPECT_EQ(c.Client.Room().MasterActor, 2);

  // A dropped connection counts as leaving too.
  b.Client.Disconnect();
  // C has already seen one change, from 1 to 2. The second one, after actor 2 drops, leaves actor
  // 4 alone in the room and so master.
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvMasterChanged>() == 2; }));
  EXPECT_TRUE(c.Client.IsMasterClient());
}

// Adds clients one at a time and compares what each is told on joining with what the room has been
// through: two cats made, one lost to a leaving owner, one destroyed on request.
TEST(RoomServer, LateJoinerGetsStateThenCacheInOrderAndCacheClearsOnLeave) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(a.Client.Instantiate(Cat(a.Client, 3, 1)));
  // A is alone and gets no event for its own cat, so there is nothing to wait for. The pause lets
  // the server take the request in before B joins.
  h.PumpFor(30);

  ASSERT_TRUE(h.Join(b, id));
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvInstantiated>() == 1; }));
  ASSERT_TRUE(b.Client.Instantiate(Cat(b.Client, 5, 0)));
  // The one event A has is B's cat; had its own come back to it, the count would be 2.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvInstantiated>() == 1; }));
  EXPECT_EQ(a.Last<EvInstantiated>()->ViewIds, IntArray{2001});

  TestClient& c = h.Connect("C");
  ASSERT_TRUE(h.Join(c, id));
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvInstantiated>() == 2; }));
  // Room state first, then the cached instantiations in the order they were made.
  std::vector<std::string> order;
  // Walks the raw log because Count and All pick out one event type at a time and so lose the
  // order between different types.
  for (const auto& e : c.Log) {
    if (std::holds_alternative<EvRoomJoined>(e)) order.push_back("joined");
    if (const auto* i = std::get_if<EvInstantiated>(&e)) order.push_back(std::to_string(i->ViewIds[0]));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"joined", "1001", "2001"}));
  // The first cached entry is A's cat. Its skin 3 and hat 1 differ from B's 5 and 0, so the data
  // also proves that the two were not mixed up.
  const EvInstantiated* cat = c.All<EvInstantiated>()[0];
  EXPECT_EQ(cat->Sender, 1);
  EXPECT_EQ(cat->Prefab, "cu_cat");
  EXPECT_EQ(cat->Data, (ObjectArray{Value(int32_t(3)), Value(int32_t(1))}));
  EXPECT_EQ(cat->Position, (Vec3{1, 0, 2}));

  // The owner leaves: everyone destroys its objects, and the cache forgets them.
  ASSERT_TRUE(a.Client.LeaveRoom());
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvDestroyed>() == 1 && c.Count<EvDestroyed>() == 1; }));
  EXPECT_EQ(c.Last<EvDestroyed>()->ViewIds, IntArray{1001});
  // Sender 0 marks a destroy made by the server on the leaver's behalf. Further down, a destroy
  // asked for by B carries B's actor number.
  EXPECT_EQ(c.Last<EvDestroyed>()->Sender, 0);
  // OwnerOf gives 0 for a view that the mirror no longer holds.
  EXPECT_EQ(c.Client.Room().OwnerOf(1001), 0);

  TestClient& d = h.Connect("D");
  ASSERT_TRUE(h.Join(d, id));
  // A fixed pause and not a wait for one event: a wait would end at the first instantiation and
  // miss a second one coming wrongly from the cache.
  h.PumpFor(50);
  ASSERT_EQ(d.Count<EvInstantiated>(), 1u);
  EXPECT_EQ(d.Last<EvInstantiated>()->ViewIds, IntArray{2001});

  // An explicit destroy also leaves the cache.
  ASSERT_TRUE(b.Client.Destroy(2001));
  ASSERT_TRUE(h.PumpUntil([&] { return d.Count<EvDestroyed>() == 1; }));
  EXPECT_EQ(d.Last<EvDestroyed>()->Sender, b.Client.LocalActor());
  TestClient& e = h.Connect("E");
  ASSERT_TRUE(h.Join(e, id));
  h.PumpFor(50);
  // Both entries are gone by now, 1001 through its owner leaving and 2001 through the explicit
  // destroy.
  EXPECT_EQ(e.Count<EvInstantiated>(), 0u);
}

// An actor may use view ids from its own block only. The client library sends the request as
// given, and it is the server that refuses it.
TEST(RoomServer, InstantiationViewIdsMustComeFromOwnBlock) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  // Starts from a valid request and changes nothing but the ids, so the view id is the only thing
  // the server can object to.
  InstantiateRequest forged = Cat(b.Client, 0, 0);
  forged.ViewIds = {1005};  // actor 1's block
  ASSERT_TRUE(b.Client.Instantiate(forged));
  ASSERT_TRUE(h.PumpUntil([&] { return b.LastError() != nullptr; }));
  EXPECT_EQ(b.LastError()->Code, ErrorCode::BadViewId);
  // B has its error, but that says nothing about A. The extra pumping gives a wrongly relayed
  // instantiation time to show up.
  h.PumpFor(30);
  EXPECT_EQ(a.Count<EvInstantiated>(), 0u);
}

// Takeover views change hands on request, fixed ones refuse. The counts of ownership events add up
// through the test, so each wait names the running total and not a fresh count.
TEST(RoomServer, FixedAndTakeoverOwnership) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  // Level views: 5 is a vehicle (takeover), 6 a person (fixed, the master's).
  ASSERT_TRUE(a.Client.DeclareSceneViews({5}, OwnershipMode::Takeover));
  ASSERT_TRUE(a.Client.Instantiate(Cat(a.Client, 0, 0)));  // 1001, fixed
  h.PumpFor(30);
  EXPECT_EQ(b.Client.Room().OwnerOf(5), 1);
  // View 6 was not declared by anyone. It still resolves to the master, actor 1, and the loop
  // below shows that it behaves as fixed.
  EXPECT_EQ(b.Client.Room().OwnerOf(6), 1);

  ASSERT_TRUE(b.Client.RequestOwnership(5));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvOwnershipChanged>() == 1 && b.Count<EvOwnershipChanged>() == 1; }));
  EXPECT_EQ(a.Last<EvOwnershipChanged>()->Owner, 2);
  EXPECT_EQ(a.Last<EvOwnershipChanged>()->Sender, 2);
  EXPECT_TRUE(b.Client.IsMine(5));
  EXPECT_FALSE(a.Client.IsMine(5));

  // Covers both kinds of fixed view: a level view held by the master and an object that a player
  // made.
  for (int32_t fixedView : {6, 1001}) {
    SCOPED_TRACE(fixedView);
    // Errors pile up across the loop, so the wait needs a baseline: view 6 takes the count from 0
    // to 1, view 1001 from 1 to 2. Without it, the second pass would read the first pass's error.
    const std::size_t errors = b.Count<EvError>();
    ASSERT_TRUE(b.Client.RequestOwnership(fixedView));
    ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvError>() > errors; }));
    EXPECT_EQ(b.LastError()->Code, ErrorCode::NotOwner);
    // Ref carries the view id that the refused request was about.
    EXPECT_EQ(b.LastError()->Ref, fixedView);
  }
  // The refusals went to B alone and moved nothing; A still has just the one event from the
  // takeover.
  EXPECT_EQ(a.Count<EvOwnershipChanged>(), 1u);

  // The master takes it back; then B leaves holding nothing.
  ASSERT_TRUE(a.Client.RequestOwnership(5));
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvOwnershipChanged>() == 2; }));
  EXPECT_TRUE(a.Client.IsMine(5));

  // A takeover view held by a leaver returns to the master.
  ASSERT_TRUE(b.Client.RequestOwnership(5));
  // The third change: B took the view, A took it back, B takes it again. B has to hold it when it
  // leaves for the next step to mean anything.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvOwnershipChanged>() == 3; }));
  ASSERT_TRUE(b.Client.LeaveRoom());
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvOwnershipChanged>() == 4; }));
  // The event names the master's role through kMasterOwner. IsMine is true for A because A is the
  // master.
  EXPECT_EQ(a.Last<EvOwnershipChanged>()->Owner, kMasterOwner);
  EXPECT_TRUE(a.Client.IsMine(5));
}

// Checks three sides of relaying: who may write a view, how the entries are stamped and grouped,
// and how the right to write moves along with ownership.
TEST(RoomServer, StreamsOnlyFromOwnerAreRelayedStampedAndBatched) {
  LoopbackHarness h;
  auto [a, b, c, id, joined] = h.ThreeInARoom();
  ASSERT_TRUE(joined);
  ASSERT_TRUE(a.Client.Instantiate(Cat(a.Client, 0, 0)));
  ASSERT_TRUE(a.Client.DeclareSceneViews({5}, OwnershipMode::Takeover));
  h.PumpFor(30);

  // B writes A's cat: dropped and counted, no one sees it.
  const uint64_t before = h.Srv->Metrics().Dropped(server::DropReason::NotOwner);
  // Queueing succeeds on the client even for a view it does not own. The ownership rule is
  // enforced by the server, which drops the entry without an error event being waited for here.
  ASSERT_TRUE(b.Client.QueueStream(1001, {Value(Vec3{9, 9, 9})}));
  b.Client.Flush();
  // First makes sure the server has judged the entry, then pumps on. Checking the counts at once
  // could pass merely because the packet had not arrived.
  ASSERT_TRUE(h.PumpUntil([&] { return h.Srv->Metrics().Dropped(server::DropReason::NotOwner) > before; }));
  h.PumpFor(40);
  EXPECT_EQ(a.Count<EvStreamBatch>() + c.Count<EvStreamBatch>(), 0u);

  // A's own stream reaches everyone else, stamped with A's number; the
  // cat and the vehicle written in one tick arrive in one batch.
  ASSERT_TRUE(a.Client.QueueStream(1001, {Value(Vec3{1, 2, 3}), Value(Quat{}), Value(Vec3{})}));
  ASSERT_TRUE(a.Client.QueueStream(5, {Value(Vec3{4, 5, 6}), Value(Quat{})}));
  // Both entries are queued before this one flush, which is what lets them travel together. They
  // keep the order in which they were queued, the cat first and the vehicle second.
  a.Client.Flush();
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvStreamBatch>() >= 1 && c.Count<EvStreamBatch>() >= 1; }));
  const EvStreamBatch* got = c.Last<EvStreamBatch>();
  ASSERT_EQ(got->Entries.size(), 2u);
  EXPECT_EQ(got->Entries[0].Sender, 1);
  EXPECT_EQ(got->Entries[0].ViewId, 1001);
  EXPECT_EQ(got->Entries[0].Values[0], Value(Vec3{1, 2, 3}));
  EXPECT_EQ(got->Entries[1].ViewId, 5);
  EXPECT_EQ(a.Count<EvStreamBatch>(), 0u) << "the writer does not get its own stream back";

  // After B takes the vehicle over, B's stream for it is accepted and A's is not.
  ASSERT_TRUE(b.Client.RequestOwnership(5));
  // The server must have switched the owner before B's stream gets there, or the stream would be
  // judged against A's ownership and dropped.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvOwnershipChanged>() == 1; }));
  ASSERT_TRUE(b.Client.QueueStream(5, {Value(Vec3{7, 7, 7})}));
  b.Client.Flush();
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvStreamBatch>() == 1; }));
  EXPECT_EQ(a.Last<EvStreamBatch>()->Entries[0].Sender, 2);
  const std::size_t cBatches = c.Count<EvStreamBatch>();
  ASSERT_TRUE(a.Client.QueueStream(5, {Value(Vec3{0, 0, 0})}));
  a.Client.Flush();
  h.PumpFor(50);
  ASSERT_GE(c.Count<EvStreamBatch>(), cBatches);
  // Counting batches would not tell whose they are, so the values are searched. {0, 0, 0} serves
  // as a marker: the earlier streams for view 5 carried {4, 5, 6} and {7, 7, 7}.
  for (const auto* batch : c.All<EvStreamBatch>())
    for (const auto& entry : batch->Entries)
      if (entry.ViewId == 5 && entry.Values[0] == Value(Vec3{0, 0, 0})) ADD_FAILURE() << "stale owner relayed";
}

TEST(RoomServer, RpcsAndEventsAreStampedAndSeenInOneOrder) {
  LoopbackHarness h;
  auto [a, b, c, id, joined] = h.ThreeInARoom();
  ASSERT_TRUE(joined);
  ASSERT_TRUE(a.Client.Instantiate(Cat(a.Client, 0, 0)));
  ASSERT_TRUE(b.Client.Instantiate(Cat(b.Client, 0, 0)));
  h.PumpFor(20);

  // Two callers interleave; every copy (callers included) sees one order.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(a.Client.Rpc(1001, "Jump_RPC", {Value(int32_t(i))}));
    ASSERT_TRUE(b.Client.Rpc(2001, "Meow_RPC", {Value(int32_t(i))}));
    // Pumps on rounds 0, 3, 6 and 9 only, so calls from both clients pile up between passes and
    // reach the server in uneven groups.
    if (i % 3 == 0) h.PumpOnce();
  }
  // 20 is ten calls from each of the two callers; callers get their own calls back, so the total
  // is the same for all three clients.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvRpc>() == 20 && b.Count<EvRpc>() == 20 && c.Count<EvRpc>() == 20; }));
  // Turns the calls into strings such as "1Jump_RPC0", made of sender, method and argument. Which
  // caller comes first is not fixed, so the copies are compared with each other and not with a set
  // list.
  auto sequence = [](const TestClient& t) {
    std::vector<std::string> s;
    for (const auto* r : t.All<EvRpc>())
      s.push_back(std::to_string(r->Sender) + r->Method + std::to_string(*r->Args[0].TryGet<int32_t>()));
    return s;
  };
  EXPECT_EQ(sequence(a), sequence(c));
  EXPECT_EQ(sequence(b), sequence(c));
  for (const auto* r : c.All<EvRpc>()) EXPECT_EQ(r->Sender, r->Method == "Jump_RPC" ? 1 : 2);

  // Chat: code 0, to all, the sender included, stamped with B's number.
  ASSERT_TRUE(b.Client.RaiseEvent(0, Value(ObjectArray{Value("hello")}), EventReceivers::All));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvCustomEvent>() == 1 && b.Count<EvCustomEvent>() == 1; }));
  EXPECT_EQ(a.Last<EvCustomEvent>()->Sender, 2);
  EXPECT_EQ(a.Last<EvCustomEvent>()->Code, 0);

  // Others / targeted receivers.
  ASSERT_TRUE(c.Client.RaiseEvent(7, Value(int32_t(1)), EventReceivers::Others));
  // The target list narrows the receivers to actor 1, so B gets event 7 but not event 8.
  ASSERT_TRUE(c.Client.RaiseEvent(8, Value(int32_t(2)), EventReceivers::Others, true, {1}));
  // A's three are the chat line, event 7 and event 8. B stops at two, which the pause below gives
  // a stray third the chance to disprove.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvCustomEvent>() == 3; }));
  h.PumpFor(30);
  EXPECT_EQ(b.Count<EvCustomEvent>(), 2u);
  EXPECT_EQ(c.Count<EvCustomEvent>(), 1u) << "only the chat line; its own events were for others";
  EXPECT_EQ(a.Last<EvCustomEvent>()->Sender, 3);

  // Player properties are the sender's own and reach the room.
  Hashtable lvl;
  lvl.Set(std::string("lvl"), Value(int32_t(12)));
  ASSERT_TRUE(c.Client.SetPlayerProperties(lvl));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvPlayerProperties>() == 1; }));
  EXPECT_EQ(a.Last<EvPlayerProperties>()->ActorNr, 3);
  // A's mirror of the room is already up to date when the event is there to be read, so no further
  // wait is needed.
  EXPECT_EQ(*a.Client.Room().FindActor(3)->Properties.Find("lvl"), Value(int32_t(12)));
}

// Covers both directions: the member already present learns about the newcomer from the join
// event, the newcomer learns about the member from the room state it is given.
TEST(RoomServer, PlayerPropertiesAndNicknameSetBeforeJoiningTravelIntoTheRoom) {
  LoopbackHarness h;
  TestClient& a = h.Connect("Tom");
  TestClient& b = h.Connect("Kit");
  Hashtable lvl;
  lvl.Set(std::string("lvl"), Value(int32_t(7)));
  // B is connected but in no room yet, so the properties have nowhere to go until the join carries
  // them along.
  ASSERT_TRUE(b.Client.SetPlayerProperties(lvl));
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvActorJoined>() == 1; }));
  EXPECT_EQ(a.Last<EvActorJoined>()->Actor.Nickname, "Kit");
  EXPECT_EQ(*a.Last<EvActorJoined>()->Actor.Properties.Find("lvl"), Value(int32_t(7)));
  ASSERT_NE(b.Client.Room().FindActor(1), nullptr);
  EXPECT_EQ(b.Client.Room().FindActor(1)->Nickname, "Tom");

  // Inside a room, a new name reaches the others as an event of its own and updates their mirrors.
  ASSERT_TRUE(b.Client.SetNickname("Kitty"));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvNickname>() == 1; }));
  EXPECT_EQ(a.Client.Room().FindActor(2)->Nickname, "Kitty");
}

TEST(RoomServer, RoomPropertiesOnlyByMasterAndPwIsReserved) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  Hashtable change;
  change.Set(std::string("mode"), Value(int32_t(2)));
  // True means sent. The client does not check for being master, so the refusal has to come from
  // the server.
  ASSERT_TRUE(b.Client.SetRoomProperties(change));
  ASSERT_TRUE(h.PumpUntil([&] { return b.LastError() != nullptr; }));
  EXPECT_EQ(b.LastError()->Code, ErrorCode::NotMaster);

  ASSERT_TRUE(a.Client.SetRoomProperties(change));
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvRoomProperties>() == 1; }));
  EXPECT_EQ(*b.Client.Room().Properties.Find("mode"), Value(int32_t(2)));
  // Both attempts carried the same table, so the sender is what shows that the change came from
  // the master and not from B's refused try.
  EXPECT_EQ(b.Last<EvRoomProperties>()->Sender, 1);

  Hashtable pw;
  pw.Set(std::string("pw"), Value("ABCDEF"));
  ASSERT_TRUE(a.Client.SetRoomProperties(pw));
  // Even the master is turned away for "pw", so a room's password cannot be changed this way.
  ASSERT_TRUE(h.PumpUntil([&] { return a.LastError() != nullptr; }));
  EXPECT_EQ(a.LastError()->Code, ErrorCode::ReservedProperty);
}

// A kick is a request to the server, which checks the role, removes the actor and tells the
// others.
TEST(RoomServer, KickOnlyByMasterCarriedOutByServer) {
  LoopbackHarness h;
  auto [a, b, c, id, joined] = h.ThreeInARoom();
  ASSERT_TRUE(joined);

  ASSERT_TRUE(b.Client.Kick(1));
  ASSERT_TRUE(h.PumpUntil([&] { return b.LastError() != nullptr; }));
  EXPECT_EQ(b.LastError()->Code, ErrorCode::NotMaster);
  // The target should notice nothing. The pause lets a wrongly granted kick reach A and C before
  // they are checked.
  h.PumpFor(30);
  EXPECT_TRUE(a.Client.IsConnected());
  EXPECT_EQ(c.Count<EvActorLeft>(), 0u);

  ASSERT_TRUE(a.Client.Kick(2));
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvDisconnected>() == 1 && c.Count<EvActorLeft>() == 1; }));
  EXPECT_EQ(b.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByServer);
  // Cause says that the server ended the connection, ServerReason says why. A shutdown gives the
  // same cause with a different reason.
  EXPECT_EQ(b.Last<EvDisconnected>()->ServerReason, DisconnectReason::Kicked);
  EXPECT_EQ(c.Last<EvActorLeft>()->ActorNr, 2);
  // Counts kicks carried out; B's refused attempt is not among them.
  EXPECT_EQ(h.Srv->Metrics().Kicks, 1u);

  // The master cannot kick itself or someone not in the room.
  ASSERT_TRUE(a.Client.Kick(1));
  ASSERT_TRUE(a.Client.Kick(99));
  // Each of the two requests is answered with an error of its own. The code is read from the last
  // one, the kick of actor 99.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvError>() == 2; }));
  EXPECT_EQ(a.LastError()->Code, ErrorCode::UnknownActor);
  EXPECT_TRUE(a.Client.IsConnected());
}

TEST(RoomServer, PasswordHashStaysOnServerAndIsCheckedThere) {
  // Guesses one after another from this machine: no wait between them here.
  LoopbackHarness h([](server::ServerConfig& c) { c.Limits.MaxPasswordDelayMs = 0; });
  TestClient& lobby = h.Connect("Watcher");
  TestClient& host = h.Connect("Host");
  TestClient& guest = h.Connect("Guest");
  ASSERT_TRUE(lobby.Client.JoinLobby());
  const std::string hash = "5F4DCC3B5AA765D61D8327DEB882CF99";
  const std::string id = h.CreateRoom(host, 8, hash);

  ASSERT_TRUE(h.PumpUntil([&] { return lobby.Count<EvRoomList>() > 0; }));
  const RoomInfo* listed = FindListing(*lobby.Last<EvRoomList>(), id);
  ASSERT_NE(listed, nullptr);
  const auto* pw = listed->Properties.Find("pw")->TryGet<std::string>();
  ASSERT_NE(pw, nullptr);
  EXPECT_FALSE(pw->empty()) << "a locked room shows a lock";
  EXPECT_EQ(pw->find(hash), std::string::npos) << "the hash never leaves the server";
  // The creator sent the hash itself, and even its own copy of the room does not hold it.
  EXPECT_NE(*host.Client.Room().Properties.Find("pw"), Value(hash));

  // Three wrong tries: no password, one that differs in the last digit, and the right digits in
  // lower case. The failures do not lock the guest out, as the correct one still works afterwards.
  EXPECT_FALSE(h.Join(guest, id, ""));
  EXPECT_EQ(guest.LastError()->Code, ErrorCode::WrongPassword);
  EXPECT_FALSE(h.Join(guest, id, "5F4DCC3B5AA765D61D8327DEB882CF98"));
  EXPECT_EQ(guest.LastError()->Code, ErrorCode::WrongPassword);
  EXPECT_EQ(guest.LastError()->Message, "Wrong password.");
  EXPECT_FALSE(h.Join(guest, id, "5f4dcc3b5aa765d61d8327deb882cf99")) << "case matters";
  EXPECT_TRUE(h.Join(guest, id, hash));
  EXPECT_NE(*guest.Client.Room().Properties.Find("pw"), Value(hash));
}

// The password can also come in as an ordinary room property that is named for the lobby as well.
// The server must treat it the same as one given the usual way.
TEST(RoomServer, PasswordGivenAsPwPropertyIsHiddenToo) {
  LoopbackHarness h([](server::ServerConfig& c) { c.Limits.MaxPasswordDelayMs = 0; });
  TestClient& host = h.Connect("Host");
  TestClient& guest = h.Connect("Guest");
  CreateRoomRequest r;
  r.Properties.Set(std::string("name"), Value("x"));
  r.Properties.Set(std::string("pw"), Value("0123456789ABCDEF0123456789ABCDEF"));
  r.LobbyProperties = {"name", "pw"};
  ASSERT_TRUE(host.Client.CreateRoom(r));
  ASSERT_TRUE(h.PumpUntil([&] { return host.Client.InRoom(); }));
  const std::string id = host.Client.Room().Id;
  // The value has been swapped for the marker, while the joins below show that the server kept the
  // original for its check.
  EXPECT_EQ(*host.Client.Room().Properties.Find("pw"), Value(server::kPasswordMarker));
  EXPECT_FALSE(h.Join(guest, id, "wrong"));
  EXPECT_EQ(guest.LastError()->Code, ErrorCode::WrongPassword);
  EXPECT_TRUE(h.Join(guest, id, "0123456789ABCDEF0123456789ABCDEF"));
}

TEST(RoomServer, ShutdownNotifiesClientsAndCloses) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  // Only A enters a room. B stays merely connected, which shows that the notice goes to every
  // client and not just to room members.
  h.CreateRoom(a);
  h.Srv->BeginShutdown();
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvDisconnected>() == 1 && b.Count<EvDisconnected>() == 1; }, 5000));
  EXPECT_EQ(a.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByServer);
  EXPECT_EQ(a.Last<EvDisconnected>()->ServerReason, DisconnectReason::ServerShutdown);
  // The notices go out first. The server needs further passes after them before it reports that it
  // has stopped.
  ASSERT_TRUE(h.PumpUntil([&] { return !h.Srv->Running(); }));
}

// Walks one room through its open and visible flags and checks three views of it: the lobby's, a
// member's and that of someone joining by id.
TEST(RoomServer, ClosingOrHidingRoomRemovesItFromLobby) {
  LoopbackHarness h;
  TestClient& lobby = h.Connect("Watcher");
  TestClient& host = h.Connect("Host");
  TestClient& guest = h.Connect("Guest");
  ASSERT_TRUE(lobby.Client.JoinLobby());
  const std::string id = h.CreateRoom(host);
  ASSERT_TRUE(h.Join(guest, id));
  ASSERT_TRUE(h.PumpUntil([&] { return lobby.Count<EvRoomList>() > 0; }));

  ASSERT_TRUE(guest.Client.SetRoomOptions(false, true));
  ASSERT_TRUE(h.PumpUntil([&] { return guest.LastError() != nullptr; }));
  EXPECT_EQ(guest.LastError()->Code, ErrorCode::NotMaster);

  // The flags to set, and whether the lobby should list the room afterwards.
  struct Step {
    bool Open, Visible, Listed;
  };
  // Each step starts from the state the last one left: closing takes the room off the list,
  // reopening brings it back, hiding takes it off again.
  for (const Step& s : {Step{false, true, false}, Step{true, true, true}, Step{true, false, false}}) {
    SCOPED_TRACE(std::to_string(s.Open) + std::to_string(s.Visible));
    const std::size_t updates = lobby.Count<EvRoomList>();
    ASSERT_TRUE(host.Client.SetRoomOptions(s.Open, s.Visible));
    ASSERT_TRUE(h.PumpUntil([&] { return lobby.Count<EvRoomList>() > updates; }));
    const RoomInfo* r = FindListing(*lobby.Last<EvRoomList>(), id);
    // A room that drops off the list is still mentioned in the update. Silence would leave the
    // lobby with a stale entry.
    ASSERT_NE(r, nullptr);
    // An entry can say "not listed" through any of three flags, so the test accepts whichever the
    // server uses.
    const bool listed = r->Open && r->Visible && !r->Removed;
    EXPECT_EQ(listed, s.Listed);
    // Members hear of the change too. Waiting for the guest here also keeps the steps from running
    // into each other.
    ASSERT_TRUE(
        h.PumpUntil([&] { return guest.Client.Room().Open == s.Open && guest.Client.Room().Visible == s.Visible; }));
  }
  // Hidden but open: still joinable by id. Closed: not.
  TestClient& late = h.Connect("Late");
  EXPECT_TRUE(h.Join(late, id));
  ASSERT_TRUE(late.Client.LeaveRoom());
  ASSERT_TRUE(host.Client.SetRoomOptions(false, false));
  h.PumpFor(30);
  EXPECT_FALSE(h.Join(late, id));
  EXPECT_EQ(late.LastError()->Code, ErrorCode::RoomClosed);
}

// An object's maker and its present owner can differ, and a late joiner has to learn both.
TEST(RoomServer, LateJoinerSeesTakeoverOwnerOfInstantiatedView) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  InstantiateRequest cart = Cat(a.Client, 0, 0);
  cart.Prefab = "cart";
  cart.Ownership = OwnershipMode::Takeover;
  ASSERT_TRUE(a.Client.Instantiate(cart));
  h.PumpFor(20);
  ASSERT_TRUE(b.Client.RequestOwnership(1001));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvOwnershipChanged>() == 1; }));
  TestClient& c = h.Connect("C");
  ASSERT_TRUE(h.Join(c, id));
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvInstantiated>() == 1; }));
  // A made the cart, but B took it over before C arrived. The replayed instantiation alone would
  // point to actor 1, so the present owner must reach C as well.
  EXPECT_EQ(c.Client.Room().OwnerOf(1001), 2);
  // Destroying by its creator clears every view of it from the mirror.
  ASSERT_TRUE(a.Client.Destroy(1001));
  // Checked without pumping: the client clears its own mirror at once and does not wait for the
  // server.
  EXPECT_EQ(a.Client.Room().Views.count(1001), 0u);
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvDestroyed>() == 1; }));
  EXPECT_EQ(c.Client.Room().OwnerOf(1001), 0);
}

TEST(RoomServer, StreamsGoOutInThePassThatTookThemInUnlessATickIsSet) {
  // SendTickMs 0 (the default): the pass that reads a batch relays it.
  // With a tick, the same pass holds it back.
  for (const uint32_t tickMs : {0u, 5000u}) {
    // A new server for each setting, so counters and queued streams from the first round cannot
    // leak into the second.
    LoopbackHarness h([&](server::ServerConfig& c) { c.SendTickMs = tickMs; });
    TestClient& a = h.Connect("A");
    TestClient& b = h.Connect("B");
    ASSERT_NO_FATAL_FAILURE(TwoInARoomWithACat(h, a, b));
    const uint64_t inBefore = h.Srv->Metrics().MessagesIn;
    const uint64_t outBefore = h.Srv->Metrics().MessagesOut;
    ASSERT_TRUE(a.Client.QueueStream(1001, {Value(Vec3{1, 2, 3})}));
    a.Client.Flush();
    // One wait: it ends when the datagram lands (not at the bound).
    for (int i = 0; i < 50 && h.Srv->Metrics().MessagesIn == inBefore; ++i) h.Srv->Service(200);
    ASSERT_GT(h.Srv->Metrics().MessagesIn, inBefore);
    if (tickMs == 0) {
      EXPECT_GT(h.Srv->Metrics().MessagesOut, outBefore) << "relayed in the same pass";
      ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvStreamBatch>() == 1; }));
    } else {
      // The tick of 5000 ms is far longer than this takes, so nothing may have gone out yet.
      EXPECT_EQ(h.Srv->Metrics().MessagesOut, outBefore) << "held for the tick";
    }
  }
}

// The server's wait must end for descriptors that belong to the caller, and the next wake time
// tells a caller how long it may sleep.
TEST(RoomServer, ServiceWaitsOnTheCallersDescriptorsAndSleepsWhenIdle) {
  LoopbackHarness h;
  EXPECT_EQ(h.Srv->NextWakeMs(), UINT64_MAX) << "no peers: nothing to wake for";
  EXPECT_GE(h.Srv->SocketFd(), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The pipe already holds a byte, so its read end is ready before the wait starts.
  pollfd extra{fds[0], POLLIN, 0};
  const auto t0 = std::chrono::steady_clock::now();
  // Waits up to 10 s if the descriptor is ignored. The 5 s bound below tells that apart from an
  // early return without depending on exact timing.
  h.Srv->Service(10000, std::span<pollfd>(&extra, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "a ready descriptor ends the wait";
  // The result is written back into the caller's own pollfd, so the caller can see which
  // descriptor was ready.
  EXPECT_TRUE(extra.revents & POLLIN);
  close(fds[0]);
  close(fds[1]);

  TestClient& a = h.Connect("A");
  (void)a;
  const uint64_t wake = h.Srv->NextWakeMs();
  EXPECT_NE(wake, UINT64_MAX) << "a connected peer needs ENet's housekeeping";
  // The wake time is a point on the MonotonicMs clock and not a delay, which is why it is compared
  // with now plus 1000.
  EXPECT_LE(wake, server::MonotonicMs() + 1000);
}

TEST(RoomServer, OnePassTakesInABurstLargerThanOneSocketRead) {
  // ENet reads at most 256 datagrams per service call; a pass must go on
  // reading while the socket holds more, or the rest waits for the next one.
  LoopbackHarness h;
  if (h.Link != LinkKind::Enet) GTEST_SKIP() << "about ENet's datagram reads; WebSocket peers come in over TCP";
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  ASSERT_NO_FATAL_FAILURE(TwoInARoomWithACat(h, a, b));
  // 300 is 44 more than the 256 that one ENet call takes, so a pass that reads once would fall
  // short.
  constexpr int kBurst = 300;
  const uint64_t inBefore = h.Srv->Metrics().MessagesIn;
  for (int i = 0; i < kBurst; ++i) {
    ASSERT_TRUE(a.Client.QueueStream(1001, {Value(Vec3{float(i), 0, 0})}));
    a.Client.Flush();  // one datagram each
  }
  usleep(100 * 1000);  // all of them in the server's socket before it looks
  // A single call with no waiting. The server has not run during the loop, so all the datagrams
  // must be taken in by this one pass.
  h.Srv->Service(0);
  EXPECT_EQ(h.Srv->Metrics().MessagesIn - inBefore, uint64_t(kBurst));
}
