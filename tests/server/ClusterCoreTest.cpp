// The core as one node of a cluster, with the directory played by the test:
// other nodes' rooms in the lobby, joins sent on with a ticket, creates sent
// to a less loaded node, tickets checked where the room lives.

#include "CoreFixture.h"
#include "server/directory/ClusterTicket.h"

#include <set>

namespace zb::server::testing {
namespace {

constexpr const char* kSecret = "cluster-secret-for-tests-0123456789";

class ClusterCore : public CoreFixture {
 protected:
  std::vector<RoomInfo> Published;

  void SetUp() override {
    Config.Cluster.Secret = kSecret;
    Make();
    Core->EnableCluster([this](const RoomInfo& info) { Published.push_back(info); });
  }

  static NodeInfo Node(const std::string& id, uint16_t port, uint32_t players = 0, uint32_t capacity = 0) {
    NodeInfo n;
    n.Id = id;
    n.Host = "10.9.0." + std::to_string(port % 100);
    n.Port = port;
    n.WebSocketPort = uint16_t(port + 2);
    n.Players = players;
    n.Capacity = capacity;
    return n;
  }
  void AddNode(const NodeInfo& n) { Core->ApplyDirectory({DirectoryUpdate::Kind::Node, n, {}}); }
  void RemoteRoom(const std::string& node, const std::string& id, uint8_t players = 1, bool open = true,
                  bool visible = true, bool removed = false) {
    RoomInfo info;
    info.Id = id;
    info.PlayerCount = players;
    info.MaxPlayers = 4;
    info.Open = open;
    info.Visible = visible;
    info.Removed = removed;
    DirectoryUpdate u;
    u.What = DirectoryUpdate::Kind::Room;
    u.Node.Id = node;
    u.Room = info;
    Core->ApplyDirectory(u);
  }
  /// The lobby's view of the room ids after every list it was sent.
  std::set<std::string> LobbyOf(PeerId p) {
    std::set<std::string> ids;
    for (const auto& list : Received<EvRoomList>(p))
      for (const auto& r : list.Rooms) {
        if (r.Removed || !r.Open || !r.Visible)
          ids.erase(r.Id);
        else
          ids.insert(r.Id);
      }
    return ids;
  }
  void Tick() { Core->Tick(Now += 20); }
};

TEST_F(ClusterCore, LobbyListsOtherNodesRoomsAsChangesAndDropsThemWithTheirNode) {
  AddNode(Node("nodeB", 5100));
  RemoteRoom("nodeB", "early");
  Hello(1);
  Send(1, OpJoinLobby{});
  EXPECT_EQ(LobbyOf(1), (std::set<std::string>{"early"})) << "the full list on joining the lobby";
  RemoteRoom("nodeB", "late");
  RemoteRoom("nodeB", "hidden", 1, true, false);
  Tick();
  EXPECT_EQ(LobbyOf(1), (std::set<std::string>{"early", "late"}));
  RemoteRoom("nodeB", "late", 1, false);  // closed: leaves the list
  Tick();
  EXPECT_EQ(LobbyOf(1), (std::set<std::string>{"early"}));
  Core->ApplyDirectory({DirectoryUpdate::Kind::NodeGone, Node("nodeB", 5100), {}});
  Tick();
  EXPECT_TRUE(LobbyOf(1).empty());
  EXPECT_EQ(Core->RemoteRoomCount(), 0u);
}

TEST_F(ClusterCore, LostDirectoryForgetsTheOthersAndLocalRoomsArePublishedWithTheirFlags) {
  AddNode(Node("nodeB", 5100));
  RemoteRoom("nodeB", "theirs");
  Hello(1);
  CreateRoom(1, "ours");
  Tick();
  ASSERT_FALSE(Published.empty());
  EXPECT_EQ(Published.back().Id, "ours");
  EXPECT_EQ(Published.back().PlayerCount, 1);
  Send(1, OpSetRoomOptions{true, false});  // hidden rooms stay in the directory, flagged
  Tick();
  EXPECT_EQ(Published.back().Id, "ours");
  EXPECT_FALSE(Published.back().Visible);
  EXPECT_FALSE(Published.back().Removed);
  Send(1, OpLeaveRoom{});
  Tick();
  EXPECT_EQ(Published.back().Id, "ours");
  EXPECT_TRUE(Published.back().Removed);

  Hello(2);
  Send(2, OpJoinLobby{});
  Core->ApplyDirectory({DirectoryUpdate::Kind::Lost, {}, {}});
  Tick();
  EXPECT_TRUE(LobbyOf(2).empty());
  EXPECT_TRUE(Core->Nodes().empty());
}

TEST_F(ClusterCore, PasswordHashNeverLeavesForTheDirectory) {
  Hello(1);
  OpCreateRoom c;
  c.RoomId = "locked";
  c.Properties.Set(std::string("pw"), Value(""));
  c.LobbyProperties = {"pw"};
  c.PasswordHash = "0123456789ABCDEF0123456789ABCDEF";
  Send(1, c);
  Tick();
  ASSERT_FALSE(Published.empty());
  const std::string entry = EncodeRoomEntry(Published.back());
  EXPECT_EQ(entry.find(c.PasswordHash), std::string::npos);
  EXPECT_EQ(Published.back().Properties.Find("pw")->TryGet<std::string>()[0], kPasswordMarker);
}

TEST_F(ClusterCore, JoinOfARemoteRoomIsRedirectedWithATicketTheHolderAccepts) {
  AddNode(Node("nodeB", 5100));
  RemoteRoom("nodeB", "far");
  Hello(1, "Kit");
  Send(1, OpJoinRoom{"far", ""});
  const auto redirects = Received<EvRedirect>(1);
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0].Op, uint8_t(MsgType::JoinRoom));
  EXPECT_EQ(redirects[0].Host, "10.9.0.0");
  EXPECT_EQ(redirects[0].Port, 5100);
  EXPECT_EQ(redirects[0].WebSocketPort, 5102);
  EXPECT_EQ(redirects[0].RoomId, "far");
  EXPECT_EQ(Core->ClusterStats().JoinRedirects, 1u);
  TicketBook holder(kSecret);
  EXPECT_EQ(holder.Redeem(redirects[0].Ticket, "far", "Kit", UnixMs()), TicketVerdict::Ok);
  EXPECT_EQ(holder.Redeem(redirects[0].Ticket, "far", "Kit", UnixMs()), TicketVerdict::Reused);
}

TEST_F(ClusterCore, RemoteRoomsThatCannotTakeTheJoinAreRefusedWithoutARedirect) {
  struct Case {
    const char* Name;
    uint8_t Players;
    bool Open;
    ErrorCode Code;
  } cases[] = {
      {"full", 4, true, ErrorCode::RoomFull},
      {"closed", 1, false, ErrorCode::RoomClosed},
  };
  AddNode(Node("nodeB", 5100));
  PeerId peer = 1;
  for (const auto& c : cases) {
    RemoteRoom("nodeB", c.Name, c.Players, c.Open);
    Hello(peer);
    Send(peer, OpJoinRoom{c.Name, ""});
    EXPECT_TRUE(Received<EvRedirect>(peer).empty()) << c.Name;
    EXPECT_EQ(LastErrorCode(peer), c.Code) << c.Name;
    ++peer;
  }
  // A room whose node is not known (its beat not seen yet) is not found.
  RemoteRoom("nodeX", "orphan");
  Hello(peer);
  Send(peer, OpJoinRoom{"orphan", ""});
  EXPECT_EQ(LastErrorCode(peer), ErrorCode::RoomNotFound);
}

TEST_F(ClusterCore, TicketJoinChecksTicketThenPassword) {
  Hello(1, "Host");
  OpCreateRoom c;
  c.RoomId = "here";
  c.MaxPlayers = 4;
  c.PasswordHash = "AAAA";
  Send(1, c);
  TicketBook issuer(kSecret);
  const uint64_t now = UnixMs();
  struct Case {
    const char* Name;
    std::string Ticket;
    std::string Hash;
    const char* Nick;
    const char* Message;  ///< nullptr: admitted
  } cases[] = {
      {"forged", "1.99999999999999.00000000000000000000000000000000." + std::string(64, 'a'), "AAAA", "Kit",
       "Ticket refused."},
      {"other nickname", issuer.Mint("here", "Tom", now, 10000), "AAAA", "Kit", "Ticket refused."},
      {"other room", issuer.Mint("there", "Kit", now, 10000), "AAAA", "Kit", "Ticket refused."},
      {"expired", issuer.Mint("here", "Kit", now - 20000, 10000), "AAAA", "Kit", "Ticket expired."},
      {"good ticket, wrong password", issuer.Mint("here", "Kit", now, 10000), "BBBB", "Kit", "Wrong password."},
      {"good ticket and password", issuer.Mint("here", "Kit", now, 10000), "AAAA", "Kit", nullptr},
  };
  PeerId peer = 10;
  for (const auto& k : cases) {
    Hello(peer, k.Nick);
    Send(peer, OpJoinWithTicket{"here", k.Hash, k.Ticket});
    const auto errors = Received<EvError>(peer);
    if (k.Message) {
      ASSERT_EQ(errors.size(), 1u) << k.Name;
      EXPECT_EQ(errors[0].Message, k.Message) << k.Name;
      EXPECT_EQ(errors[0].Op, uint8_t(MsgType::JoinRoom)) << k.Name << ": shown as the join that failed";
      EXPECT_TRUE(Received<EvRoomJoined>(peer).empty()) << k.Name;
    } else {
      EXPECT_TRUE(errors.empty()) << k.Name;
      EXPECT_EQ(Received<EvRoomJoined>(peer).size(), 1u) << k.Name;
    }
    ++peer;
  }
  EXPECT_EQ(Core->ClusterStats().TicketsRefused, 4u);
}

TEST_F(ClusterCore, ATicketAdmitsOnlyOneJoin) {
  Hello(1, "Host");
  CreateRoom(1, "here");
  TicketBook issuer(kSecret);
  const std::string ticket = issuer.Mint("here", "Kit", UnixMs(), 10000);
  Hello(2, "Kit");
  Send(2, OpJoinWithTicket{"here", "", ticket});
  EXPECT_EQ(Received<EvRoomJoined>(2).size(), 1u);
  Hello(3, "Kit");
  Send(3, OpJoinWithTicket{"here", "", ticket});
  ASSERT_EQ(Received<EvError>(3).size(), 1u);
  EXPECT_EQ(Received<EvError>(3)[0].Message, "Ticket already used.");
}

TEST_F(ClusterCore, CreateOverCapacityGoesToTheLeastLoadedNodeWithRoom) {
  Config.Cluster.Capacity = 1;
  AddNode(Node("busy", 5100, 9, 10));
  AddNode(Node("full", 5200, 10, 10));
  AddNode(Node("idle", 5300, 2, 10));
  Hello(1);
  CreateRoom(1, "first");  // under capacity: made here
  EXPECT_EQ(Received<EvRoomJoined>(1).size(), 1u);
  Hello(2);
  CreateRoom(2, "second");
  const auto redirects = Received<EvRedirect>(2);
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0].Op, uint8_t(MsgType::CreateRoom));
  EXPECT_EQ(redirects[0].Port, 5300);
  EXPECT_TRUE(redirects[0].Ticket.empty());
  EXPECT_EQ(Core->FindRoom("second"), nullptr);

  // Everyone else full: the room is made here after all.
  AddNode(Node("busy", 5100, 10, 10));
  AddNode(Node("idle", 5300, 10, 10));
  Hello(3);
  CreateRoom(3, "third");
  EXPECT_NE(Core->FindRoom("third"), nullptr);
}

TEST_F(ClusterCore, ChosenRoomIdsAreUniqueAcrossTheCluster) {
  AddNode(Node("nodeB", 5100));
  RemoteRoom("nodeB", "taken");
  Hello(1);
  CreateRoom(1, "taken");
  EXPECT_EQ(LastErrorCode(1), ErrorCode::RoomExists);
}

TEST_F(ClusterCore, AChosenIdOpensOnlyWhenTheDirectoryGrantsItsClaim) {
  std::vector<std::string> claims;
  Core->EnableCluster([this](const RoomInfo& info) { Published.push_back(info); },
                      [&](const std::string& id) { claims.push_back(id); });
  auto answer = [&](const std::string& id, bool won) {
    DirectoryUpdate u;
    u.What = DirectoryUpdate::Kind::Claim;
    u.Room.Id = id;
    u.Won = won;
    Core->ApplyDirectory(u);
  };
  auto publishedRemoval = [&](const std::string& id) {
    for (const auto& info : Published)
      if (info.Id == id && info.Removed) return true;
    return false;
  };
  Hello(1);
  CreateRoom(1, "party");
  EXPECT_EQ(claims, std::vector<std::string>{"party"});
  EXPECT_TRUE(Received<EvRoomJoined>(1).empty()) << "no room before the claim is answered";
  EXPECT_EQ(Core->FindRoom("party"), nullptr);
  // A second create of the same id on this node is refused without a claim.
  Hello(2);
  CreateRoom(2, "party");
  EXPECT_EQ(LastErrorCode(2), ErrorCode::RoomExists);
  EXPECT_EQ(claims.size(), 1u);
  answer("party", true);
  ASSERT_EQ(Received<EvRoomJoined>(1).size(), 1u);
  EXPECT_NE(Core->FindRoom("party"), nullptr);
  answer("party", true);  // a stray answer changes nothing
  EXPECT_EQ(Received<EvRoomJoined>(1).size(), 1u);

  // Another node won the id.
  Hello(3);
  CreateRoom(3, "lost");
  answer("lost", false);
  EXPECT_EQ(LastErrorCode(3), ErrorCode::RoomExists);
  EXPECT_EQ(Core->FindRoom("lost"), nullptr);
  EXPECT_FALSE(publishedRemoval("lost")) << "a claim never held is not given back";

  // The creator left before the answer: the won claim is given back.
  Hello(4);
  CreateRoom(4, "orphan");
  Core->OnDisconnect(4, true);
  answer("orphan", true);
  EXPECT_EQ(Core->FindRoom("orphan"), nullptr);
  EXPECT_TRUE(publishedRemoval("orphan"));

  // Another node's room of that id was listed while the claim was out.
  AddNode(Node("nodeB", 5100));
  Hello(5);
  CreateRoom(5, "twice");
  RemoteRoom("nodeB", "twice");
  answer("twice", true);
  EXPECT_EQ(LastErrorCode(5), ErrorCode::RoomExists);
  EXPECT_EQ(Core->FindRoom("twice"), nullptr);
  EXPECT_TRUE(publishedRemoval("twice"));

  // Generated ids need no claim.
  Hello(6);
  CreateRoom(6);
  EXPECT_EQ(Received<EvRoomJoined>(6).size(), 1u);
  EXPECT_EQ(claims.size(), 4u);
}

TEST(ClusterTicket, MalformedTicketsAreRefusedCleanly) {
  TicketBook book(kSecret);
  const uint64_t now = UnixMs();
  const std::string good = book.Mint("room", "Kit", now, 10000);
  const std::string cases[] = {
      "",
      "1.",
      "2" + good.substr(1),
      good.substr(0, good.size() - 1),
      good + "0",
      "1.12x45." + good.substr(good.find('.', 2) + 1),
      "1." + std::string(200, '9'),
  };
  for (const auto& t : cases) EXPECT_EQ(book.Redeem(t, "room", "Kit", now), TicketVerdict::Malformed) << t;
  // Another cluster's secret, and a life beyond what any node hands out.
  TicketBook other("another-cluster-secret-000000000");
  EXPECT_EQ(book.Redeem(other.Mint("room", "Kit", now, 10000), "room", "Kit", now), TicketVerdict::BadSignature);
  EXPECT_EQ(book.Redeem(book.Mint("room", "Kit", now, 3600000), "room", "Kit", now), TicketVerdict::Expired);
  // Room and nickname are length-prefixed in the MAC: "ab"+"c" is not "a"+"bc".
  EXPECT_EQ(book.Redeem(book.Mint("ab", "c", now, 10000), "a", "bc", now), TicketVerdict::BadSignature);
  EXPECT_EQ(book.Redeem(good, "room", "Kit", now), TicketVerdict::Ok);
}

TEST(ClusterTicket, SpentTicketsAreForgottenOnceTheyExpire) {
  TicketBook book(kSecret);
  const uint64_t now = UnixMs();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(book.Redeem(book.Mint("r", "n", now, 1000), "r", "n", now), TicketVerdict::Ok);
  EXPECT_EQ(book.Remembered(), 50u);
  EXPECT_EQ(book.Redeem(book.Mint("r", "n", now + 5000, 1000), "r", "n", now + 5000), TicketVerdict::Ok);
  EXPECT_EQ(book.Remembered(), 1u);
}

TEST(ClusterDirectory, UrlsAreReadOrRefusedWithAReason) {
  struct Case {
    const char* Url;
    bool Ok;
    const char* Host;
    uint16_t Port;
    uint32_t Db;
    const char* User = "";
  } cases[] = {
      {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, 0},
      {"redis://zembrolt@cache:6390/2", true, "cache", 6390, 2, "zembrolt"},
      {"redis://user:pass@cache:6379", false, "", 0, 0},  // the password goes in a file
      {"redis://:pass@cache:6379", false, "", 0, 0},
      {"redis://@cache:6379", false, "", 0, 0},
      {"rediss://cache:6380", false, "", 0, 0},  // no TLS in the client library
      {"redis://cache.internal/3", true, "cache.internal", 6379, 3},
      {"redis://10.0.0.2:7000/15", true, "10.0.0.2", 7000, 15},
      {"http://127.0.0.1:6379", false, "", 0, 0},
      {"redis://:6379", false, "", 0, 0},
      {"redis://host:0", false, "", 0, 0},
      {"redis://host:70000", false, "", 0, 0},
      {"redis://host:12ab", false, "", 0, 0},
      {"redis://host/16", false, "", 0, 0},
      {"redis://host/", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    DirectoryAddress a;
    std::string error;
    EXPECT_EQ(ParseDirectoryUrl(c.Url, a, error), c.Ok) << c.Url;
    if (c.Ok) {
      EXPECT_EQ(a.Host, c.Host) << c.Url;
      EXPECT_EQ(a.Port, c.Port) << c.Url;
      EXPECT_EQ(a.Db, c.Db) << c.Url;
      EXPECT_EQ(a.User, c.User) << c.Url;
    } else {
      EXPECT_FALSE(error.empty()) << c.Url;
      EXPECT_EQ(error.find("pass@"), std::string::npos) << "an address that may hold a password is not echoed";
    }
  }
}

}  // namespace
}  // namespace zb::server::testing
