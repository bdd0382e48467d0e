// People and vehicles in a room of a real room server (a zembrolt-server
// process on a free loopback port, two headless real-time games):
//  - a person run by the master client chases the joining player's cat, and
//    the joiner's copy of that person follows the master's;
//  - two players who press jump next to the same vehicle in the same frame
//    end up agreeing on who drives it;
//  - a player seated in a vehicle whose link is cut comes back as itself,
//    in the seat, and is gone on every copy once the room stops keeping
//    its place.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2eProcesses.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

using namespace zb::e2e;

namespace {

constexpr double kSnapDistance = 1.25;  // a follower farther off than this is put where the owner says
constexpr double kChaseSpeed = 2.5;
// Seconds an update may be old when the next arrives: one every 0.1 s (on
// the 0.02 s frame grid, up to 0.12), relayed at the server's next 0.02 s
// tick, read in the next frame.
constexpr double kUpdateAge = 0.2;
constexpr int kPlayerTtl = 15;  // seconds a room keeps a dropped player's place

std::vector<json> StateLines(const fs::path& p) {
  std::vector<json> out;
  for (auto& l : ReadLines(p))
    if (l.value("type", "") == "state" || l.value("type", "") == "end") out.push_back(std::move(l));
  return out;
}

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double Dist(const json& a, const json& b) {
  double dx = a[0].get<double>() - b[0].get<double>(), dy = a[1].get<double>() - b[1].get<double>(),
         dz = a[2].get<double>() - b[2].get<double>();
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int ActorOf(const std::vector<json>& lines) {
  for (auto& l : lines)
    if (l.contains("actor")) return l["actor"];
  return 0;
}

/// The named entry of a list key ("people", "vehicles") of a state line.
const json* Entry(const json& line, const char* key, const std::string& name) {
  if (!line.contains(key)) return nullptr;
  for (auto& e : line[key])
    if (e["name"] == name) return &e;
  return nullptr;
}

/// The cat of `actor` in a state line.
const json* CatOf(const json& line, int actor) {
  if (!line.contains("catList")) return nullptr;
  for (auto& c : line["catList"])
    if (c["owner"] == actor) return &c;
  return nullptr;
}

/// Whether a state line lists `actor` among the room's dropped players.
bool ListsInactive(const json& line, int actor) {
  if (!line.contains("inactive")) return false;
  for (auto& a : line["inactive"])
    if (a == actor) return true;
  return false;
}

int CatsOf(const json& line, int actor) {
  int n = 0;
  if (line.contains("catList"))
    for (auto& c : line["catList"]) n += c["owner"] == actor;
  return n;
}

class PeopleAndVehiclesOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrolt-pv-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    port = FreeUdpPort();
    // Rooms keep a dropped player's place for kPlayerTtl seconds (the
    // game asks for more; the server's cap wins).
    server = Spawn({ZEMBROLT_SERVER_BIN, "--bind", "127.0.0.1", "--port", std::to_string(port), "--admin-port", "0",
                    "--ws-port", "0", "--max-player-ttl", std::to_string(kPlayerTtl)},
                   dir / "server.log");
  }
  void TearDown() override {
    for (pid_t* p : {&a, &b, &server})
      if (*p > 0) {
        kill(*p, SIGTERM);
        WaitFor(*p, 10);
        *p = -1;
      }
    // The logs and dumps stay for a failed test.
    if (!HasFailure()) fs::remove_all(dir);
  }

  std::vector<std::string> Args(const std::string& extra) const {
    std::vector<std::string> v{ZEMBROLT_GAME_BIN};
    std::string all = "--headless --realtime --dt 0.02 --log-level info --no-embedded-server --assets " +
                      std::string(ZEMBROLT_SOURCE_DIR) + "/assets --server 127.0.0.1:" + std::to_string(port) +
                      " --dump-every 2 " + extra;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t sp = all.find(' ', pos);
      if (sp == std::string::npos) sp = all.size();
      if (sp > pos) v.push_back(all.substr(pos, sp - pos));
      pos = sp + 1;
    }
    return v;
  }

  /// Starts the host and returns its room id (empty when it got none in time).
  std::string StartHost(const std::string& extra) {
    a = Spawn(Args("--nickname Anna --data-dir " + (dir / "a").string() + " --dump " + (dir / "a.jsonl").string() +
                   " " + extra),
              dir / "a.log");
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      for (auto& l : ReadLines(dir / "a.jsonl"))
        if (l.contains("room") && l["room"].is_string()) return l["room"];
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  void StartJoiner(const std::string& room, const std::string& extra, const std::vector<std::string>& env = {}) {
    b = Spawn(Args("--join " + room + " --nickname Ben --data-dir " + (dir / "b").string() + " --dump " +
                   (dir / "b.jsonl").string() + " " + extra),
              dir / "b.log", env);
  }

  /// Polls both dumps until `done(hostLines, joinerLines)` holds or `seconds` pass.
  bool Until(double seconds, const std::function<bool(const std::vector<json>&, const std::vector<json>&)>& done) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (done(StateLines(dir / "a.jsonl"), StateLines(dir / "b.jsonl"))) return true;
      int status = 0;
      if ((a > 0 && waitpid(a, &status, WNOHANG) == a) || (b > 0 && waitpid(b, &status, WNOHANG) == b)) {
        // A game ended early; one last look, then give up.
        return done(StateLines(dir / "a.jsonl"), StateLines(dir / "b.jsonl"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string Logs() const { return "see " + (dir / "a.log").string() + " and " + (dir / "b.log").string(); }

  fs::path dir;
  uint16_t port = 0;
  pid_t server = -1, a = -1, b = -1;
};

/// Lines of one copy in which `person` chases the cat of `actor`.
std::vector<const json*> ChaseLines(const std::vector<json>& lines, const std::string& person, int actor) {
  std::vector<const json*> out;
  for (auto& l : lines)
    if (const json* p = Entry(l, "people", person))
      if (p->at("state") == "chasing" && p->at("target") == actor) out.push_back(&l);
  return out;
}

}  // namespace

TEST_F(PeopleAndVehiclesOnline, MastersPersonChasesTheJoinersCatOnBothCopies) {
  // The host's cat waits far off in the south-east corner of the garden; the
  // joiner's cat starts three units in front of the toddler (in sight, out
  // of reach), as the joiner's copy shows it once it is in step with the
  // master's stream and has the room ahead of it.
  std::string room = StartHost("--host escape --frames 2000 --spawn 14.5,0.1,-11.5");
  ASSERT_FALSE(room.empty()) << "the host never got a room; " << Logs();
  StartJoiner(room, "--frames 2000 --spawn-near Level/People/Toddler --spawn-offset 0,0,3");

  int joiner = 0;
  std::string person;
  const bool seen = Until(30, [&](const std::vector<json>& la, const std::vector<json>& lb) {
    joiner = ActorOf(lb);
    if (!joiner || la.empty()) return false;
    for (auto& p : la.back()["people"]) {
      std::string name = p["name"];
      // A few lines each way, so the following can be compared.
      if (ChaseLines(la, name, joiner).size() >= 5 && ChaseLines(lb, name, joiner).size() >= 5) {
        person = name;
        return true;
      }
    }
    return false;
  });
  auto la = StateLines(dir / "a.jsonl");
  auto lb = StateLines(dir / "b.jsonl");
  ASSERT_TRUE(seen) << "no person chased the joiner's cat on both copies; " << Logs();

  // --spawn put the host's cat where it was asked to start.
  bool hostPlaced = false;
  for (auto& l : la)
    if (const json* c = CatOf(l, ActorOf(la))) {
      const json& p = c->at("pos");
      hostPlaced = hostPlaced || std::hypot(p[0].get<double>() - 14.5, p[2].get<double>() + 11.5) < 0.3;
    }
  EXPECT_TRUE(hostPlaced);

  // Both copies agree that the master runs the people.
  for (auto* l : ChaseLines(la, person, joiner)) EXPECT_TRUE(Entry(*l, "people", person)->at("runsChase").get<bool>());
  for (auto* l : ChaseLines(lb, person, joiner)) {
    const json& p = *Entry(*l, "people", person);
    EXPECT_FALSE(p["runsChase"].get<bool>());
    EXPECT_GT(p["updates"].get<int>(), 0);
  }

  // The joiner's copy follows the master's: compare each of its chase lines
  // with the master's line written nearest in wall-clock time.
  double worst = 0;
  int compared = 0;
  for (auto* l : ChaseLines(lb, person, joiner)) {
    const int64_t t = (*l)["wall"];
    const json* best = nullptr;
    int64_t bestGap = 1 << 30;
    for (auto& m : la)
      if (Entry(m, "people", person) && std::llabs(m["wall"].get<int64_t>() - t) < bestGap) {
        bestGap = std::llabs(m["wall"].get<int64_t>() - t);
        best = &m;
      }
    ASSERT_NE(best, nullptr);
    if (bestGap > 60) continue;  // the master's dump has no line this close
    const double d = Dist(Entry(*l, "people", person)->at("pos"), Entry(*best, "people", person)->at("pos"));
    // A follower more than the snap distance off the last update is put
    // there; since that update was written, and between the two samples,
    // both copies walk at most at the chase speed.
    const double allowed = kSnapDistance + kChaseSpeed * (kUpdateAge + static_cast<double>(bestGap) / 1000.0);
    EXPECT_LE(d, allowed) << person << " at wall " << t << ": joiner's copy " << Entry(*l, "people", person)->at("pos")
                          << ", master's " << Entry(*best, "people", person)->at("pos");
    worst = std::max(worst, d);
    ++compared;
  }
  EXPECT_GE(compared, 3);
  std::printf("[chase] %s chased actor %d; %d samples compared, worst gap %.2f units\n", person.c_str(), joiner,
              compared, worst);

  // The chase ends in a catch, and a catch is one catch: the caught cat
  // stays where it was until its teleport back to a spawn point returns
  // through the room, and must not be caught again meanwhile (that gave two
  // catches a round trip apart). Later catches can be real: the people go
  // on chasing the frozen cat, and a spawn point may lie close to one.
  auto rpcsIn = [&](const json& l, const char* name) {
    const json* c = CatOf(l, joiner);
    return c && c->contains("rpcs") ? c->at("rpcs").value(name, 0) : 0;
  };
  const bool caught = Until(20, [&](const std::vector<json>&, const std::vector<json>& lb2) {
    for (auto& l : lb2)
      if (rpcsIn(l, "Caught_RPC") > 0) return true;
    return false;
  });
  ASSERT_TRUE(caught) << "the chased cat was never caught; " << Logs();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  lb = StateLines(dir / "b.jsonl");
  int64_t firstCatch = -1;
  int caughtSoon = 0, teleportedSoon = 0;
  for (auto& l : lb) {
    const int n = rpcsIn(l, "Caught_RPC");
    if (n > 0 && firstCatch < 0) firstCatch = l["wall"];
    if (firstCatch >= 0 && l["wall"].get<int64_t>() <= firstCatch + 400) {
      caughtSoon = n;
      teleportedSoon = rpcsIn(l, "Teleport_RPC");
    }
  }
  EXPECT_EQ(caughtSoon, 1) << "caught again within 0.4 s of the first catch; " << Logs();
  EXPECT_LE(teleportedSoon, 1) << Logs();
  EXPECT_GE(rpcsIn(lb.back(), "Teleport_RPC"), 1) << "the caught cat never went back to a spawn point; " << Logs();
}

TEST_F(PeopleAndVehiclesOnline, TwoJumpsAtOneVehicleInTheSameFrameSeatOneDriverOnBothCopies) {
  // Both cats start beside the patio's toy car, one on each side, 0.55 from
  // its origin (the drive prompt shows within 0.9). Once both copies show
  // both cats there, the test names a wall-clock instant on the shared
  // real-time frame grid, and both games press jump in that frame: each
  // asks for the seat before the other's request can reach it.
  const std::string car = "ToyCarPatio";
  std::ofstream(dir / "press.input") << "1 press Action1\n";
  const fs::path go = dir / "go";
  const std::string press = "--input " + (dir / "press.input").string() + " --input-at-file " + go.string();
  std::string room = StartHost("--host free --frames 3000 --spawn-near " + car + " --spawn-offset 0.55,0.1,0 " + press);
  ASSERT_FALSE(room.empty()) << "the host never got a room; " << Logs();
  StartJoiner(room, "--frames 3000 --spawn-near " + car + " --spawn-offset -0.55,0.1,0 " + press);

  int host = 0, joiner = 0;
  const bool ready = Until(20, [&](const std::vector<json>& la, const std::vector<json>& lb) {
    host = ActorOf(la);
    joiner = ActorOf(lb);
    if (!host || !joiner || la.empty() || lb.empty()) return false;
    for (auto* lines : {&la, &lb}) {
      const json& l = lines->back();
      const json* v = Entry(l, "vehicles", car);
      const json* ca = CatOf(l, host);
      const json* cb = CatOf(l, joiner);
      if (!v || !ca || !cb || Dist(ca->at("pos"), v->at("pos")) >= 0.9 || Dist(cb->at("pos"), v->at("pos")) >= 0.9)
        return false;
    }
    return true;
  });
  ASSERT_TRUE(ready) << "the cats were never both beside the car on both copies; " << Logs();

  // A whole second, one to two seconds ahead: a frame of the grid, and time
  // enough for both games to read it.
  const int64_t at = (WallMs() / 1000 + 2) * 1000;
  std::ofstream(dir / "go.tmp") << at << "\n";
  fs::rename(dir / "go.tmp", go);

  // Settled: both copies a second and a half past the press (a refused
  // player's hand-back of the view has gone through by then).
  const bool settled = Until(10, [&](const std::vector<json>& la, const std::vector<json>& lb) {
    return !la.empty() && !lb.empty() && la.back()["wall"].get<int64_t>() >= at + 1500 &&
           lb.back()["wall"].get<int64_t>() >= at + 1500;
  });
  auto la = StateLines(dir / "a.jsonl");
  auto lb = StateLines(dir / "b.jsonl");
  ASSERT_TRUE(settled) << "the games did not run a second and a half past the press; " << Logs();

  const json* va = Entry(la.back(), "vehicles", car);
  const json* vb = Entry(lb.back(), "vehicles", car);
  ASSERT_TRUE(va && vb);
  std::printf("[seat] host %d, joiner %d\n  host's copy:   %s\n  joiner's copy: %s\n", host, joiner, va->dump().c_str(),
              vb->dump().c_str());
  // Normally both requests are made (neither player has heard of the
  // other's when pressing) and every copy carries both out in the room's
  // order. A machine too busy to keep the frame grid may run one press a
  // frame late; that player then sees the seat taken and does not ask, and
  // only the outcome below is checked.
  const int requests = va->value("/rpcs/RequestSeat"_json_pointer, 0);
  EXPECT_EQ(vb->value("/rpcs/RequestSeat"_json_pointer, 0), requests);
  EXPECT_TRUE(requests == 1 || requests == 2) << requests;
  if (requests != 2) std::printf("[seat] the presses did not cross: one player saw the seat taken first\n");
  // Exactly one driver, the same actor on both copies.
  EXPECT_EQ(va->at("seats"), 1);
  EXPECT_EQ(vb->at("seats"), 1);
  ASSERT_FALSE(va->at("driver").is_null());
  EXPECT_EQ(va->at("driver"), vb->at("driver"));
  const int driver = va->at("driver");
  const int other = driver == host ? joiner : host;
  // The driver owns the vehicle's view on both copies (a takeover that
  // reached the room after the winner's was handed back).
  EXPECT_EQ(va->at("owner"), driver);
  EXPECT_EQ(vb->at("owner"), driver);
  // On both copies the driver's cat sits in the car and the other is on
  // foot; nobody is left "entering".
  for (auto* lines : {&la, &lb}) {
    const json& l = lines->back();
    const json* seatedCat = CatOf(l, driver);
    const json* footCat = CatOf(l, other);
    ASSERT_TRUE(seatedCat && footCat);
    EXPECT_EQ(seatedCat->at("seated"), car);
    EXPECT_LT(Dist(seatedCat->at("pos"), Entry(l, "vehicles", car)->at("pos")), 0.6) << "in the seat";
    EXPECT_TRUE(footCat->at("seated").is_null());
    EXPECT_FALSE(Entry(l, "vehicles", car)->at("entering").get<bool>());
  }
  const json& driverLine = driver == host ? la.back() : lb.back();
  const json& otherLine = driver == host ? lb.back() : la.back();
  EXPECT_TRUE(Entry(driverLine, "vehicles", car)->at("inVehicle").get<bool>());
  EXPECT_FALSE(Entry(otherLine, "vehicles", car)->at("inVehicle").get<bool>());
}

TEST_F(PeopleAndVehiclesOnline, APlayerWhoJoinsLaterSeesTheDriverInTheSeat) {
  // The host gets into the patio's toy car on its own; only then does the
  // joiner come, which has seen none of the seating calls.
  const std::string car = "ToyCarPatio";
  std::ofstream(dir / "enter.input") << "150 press Action1\n";
  std::string room = StartHost("--host free --frames 4000 --spawn-near " + car + " --spawn-offset 0.55,0.1,0 --input " +
                               (dir / "enter.input").string());
  ASSERT_FALSE(room.empty()) << "the host never got a room; " << Logs();
  int host = 0;
  const bool seated = Until(30, [&](const std::vector<json>& la, const std::vector<json>&) {
    host = ActorOf(la);
    if (!host || la.empty()) return false;
    const json* v = Entry(la.back(), "vehicles", car);
    return v && v->at("seats") == 1 && v->at("driver") == host;
  });
  ASSERT_TRUE(seated) << "the host never sat in the car; " << Logs();

  StartJoiner(room, "--frames 3000");
  const bool seen = Until(30, [&](const std::vector<json>&, const std::vector<json>& lb) {
    if (lb.empty()) return false;
    const json& l = lb.back();
    const json* v = Entry(l, "vehicles", car);
    const json* cat = CatOf(l, host);
    return v && cat && v->at("seats") == 1 && v->at("driver") == host && cat->at("seated") == car;
  });
  auto lb = StateLines(dir / "b.jsonl");
  ASSERT_FALSE(lb.empty()) << Logs();
  const json* v = Entry(lb.back(), "vehicles", car);
  ASSERT_TRUE(v) << Logs();
  std::printf("[latecomer] host %d; joiner's copy of the car: %s\n", host, v->dump().c_str());
  ASSERT_TRUE(seen) << "the joiner never saw the host in the seat; " << Logs();
  EXPECT_EQ(v->at("owner"), host) << "the car's stream is the driver's on the joiner's copy too";
  const json* cat = CatOf(lb.back(), host);
  ASSERT_TRUE(cat);
  EXPECT_LT(Dist(cat->at("pos"), v->at("pos")), 0.6) << "in the seat";
}

TEST_F(PeopleAndVehiclesOnline, ADroppedDriverComesBackInTheSeatAndLeavesAfterTheTtl) {
  // The joiner's datagrams pass the lossy-UDP module: while the file `cut`
  // exists nothing gets through either way, as in a tunnel. Each cut lasts
  // past the link's time-out (15 s), so both ends give the link up.
  const std::string car = "ToyCarPatio";
  const fs::path cut = dir / "cut";
  const fs::path go = dir / "go";
  std::ofstream(dir / "enter.input") << "1 press Action1\n";
  std::string room = StartHost("--host free --frames 30000");
  ASSERT_FALSE(room.empty()) << "the host never got a room; " << Logs();
  StartJoiner(room,
              "--frames 30000 --spawn-near " + car + " --spawn-offset -0.55,0.1,0 --input " +
                  (dir / "enter.input").string() + " --input-at-file " + go.string(),
              {std::string("LD_PRELOAD=") + ZB_LOSSY_UDP_MODULE, "ZB_BLACKOUT_FILE=" + cut.string(),
               // The sanitizer runtime wants to come first; the module is not instrumented.
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});

  int host = 0, joiner = 0;
  const bool beside = Until(30, [&](const std::vector<json>& la, const std::vector<json>& lb) {
    host = ActorOf(la);
    joiner = ActorOf(lb);
    if (!host || !joiner || lb.empty()) return false;
    const json* v = Entry(lb.back(), "vehicles", car);
    const json* c = CatOf(lb.back(), joiner);
    return v && c && Dist(c->at("pos"), v->at("pos")) < 0.9;
  });
  ASSERT_TRUE(beside) << "the joiner's cat never stood beside the car; " << Logs();
  std::ofstream(dir / "go.tmp") << WallMs() + 300 << "\n";
  fs::rename(dir / "go.tmp", go);

  auto seatedOn = [&](const json& l) {
    const json* v = Entry(l, "vehicles", car);
    const json* c = CatOf(l, joiner);
    return v && c && v->at("seats") == 1 && v->at("driver") == joiner && c->at("seated") == car;
  };
  const bool seated = Until(20, [&](const std::vector<json>& la, const std::vector<json>& lb) {
    return !la.empty() && !lb.empty() && seatedOn(la.back()) && seatedOn(lb.back());
  });
  ASSERT_TRUE(seated) << "the joiner never sat in the car on both copies; " << Logs();
  auto lb = StateLines(dir / "b.jsonl");
  const int catView = CatOf(lb.back(), joiner)->at("view");
  const int sceneLoads = lb.back().at("sceneLoads");
  const int seatedFrame = lb.back().at("frame");

  // 1. Cut. The joiner notices, keeps its level and shows "Reconnecting...";
  //    the room keeps its place: the host sees the cat in the seat still,
  //    its player dropped.
  std::ofstream(cut) << "cut\n";
  const bool dropped = Until(45, [&](const std::vector<json>& la, const std::vector<json>& lb2) {
    return !la.empty() && !lb2.empty() && lb2.back().value("reconnecting", false) && ListsInactive(la.back(), joiner);
  });
  auto la = StateLines(dir / "a.jsonl");
  ASSERT_TRUE(dropped) << "the drop was not noticed on both ends; " << Logs();
  EXPECT_TRUE(seatedOn(la.back())) << "the host's copy lost the dropped driver: " << la.back().dump();
  EXPECT_EQ(CatsOf(la.back(), joiner), 1);

  // 2. The link is back: the joiner takes its place again before the room
  //    lets it go, as the same player with the same cat, still driving.
  fs::remove(cut);
  const bool back = Until(30, [&](const std::vector<json>& la2, const std::vector<json>& lb2) {
    if (la2.empty() || lb2.empty()) return false;
    const json& j = lb2.back();
    return !j.value("reconnecting", true) && j.value("inRoom", false) && !ListsInactive(la2.back(), joiner) &&
           seatedOn(la2.back()) && seatedOn(j);
  });
  la = StateLines(dir / "a.jsonl");
  lb = StateLines(dir / "b.jsonl");
  ASSERT_TRUE(back) << "the joiner did not come back in the seat; joiner's last line " << lb.back().dump() << "; "
                    << Logs();
  for (auto* lines : {&la, &lb}) {
    const json& l = lines->back();
    EXPECT_EQ(CatsOf(l, joiner), 1) << "one cat for the player, not a second one: " << l.dump();
    EXPECT_EQ(CatOf(l, joiner)->at("view"), catView) << "the same cat";
    EXPECT_EQ(Entry(l, "vehicles", car)->at("owner"), joiner) << "the driver streams the car again";
  }
  EXPECT_EQ(lb.back().at("actor"), joiner) << "the same actor";
  EXPECT_TRUE(CatOf(lb.back(), joiner)->at("mine").get<bool>());
  bool noticeShown = false;
  for (auto& l : lb) {
    if (l.at("frame") < seatedFrame) continue;
    EXPECT_EQ(l.at("sceneLoads"), sceneLoads) << "the level was loaded again at frame " << l["frame"];
    noticeShown = noticeShown || (l.value("reconnecting", false) && l.value("reconnectingNotice", false));
  }
  EXPECT_TRUE(noticeShown) << "\"Reconnecting...\" never showed over the level";
  EXPECT_NE(ReadText(dir / "b.log").find("Back in room"), std::string::npos) << Logs();

  // 3. Cut for good. The room keeps the place for its time to live from the
  //    moment the server notices, then the cat leaves every copy and the car
  //    is free; the joiner gives its rejoin up and leaves the room.
  std::ofstream(cut) << "cut\n";
  const int64_t cutAgain = WallMs();
  const bool gone = Until(15 + kPlayerTtl + 30, [&](const std::vector<json>& la2, const std::vector<json>& lb2) {
    if (la2.empty() || lb2.empty()) return false;
    const json& h = la2.back();
    const json* v = Entry(h, "vehicles", car);
    return CatsOf(h, joiner) == 0 && h.value("players", 0) == 1 && v && v->at("seats") == 0 &&
           !lb2.back().value("reconnecting", true) && !lb2.back().value("inRoom", true);
  });
  la = StateLines(dir / "a.jsonl");
  lb = StateLines(dir / "b.jsonl");
  ASSERT_TRUE(gone) << "the dropped player did not leave every copy; host's last line " << la.back().dump() << "; "
                    << Logs();
  const json* v = Entry(la.back(), "vehicles", car);
  EXPECT_TRUE(v->at("driver").is_null());
  EXPECT_NE(v->at("owner"), joiner);
  int64_t inactiveAt = -1, goneAt = -1;
  for (auto& l : la) {
    const int64_t wall = l["wall"];
    if (wall < cutAgain) continue;
    if (inactiveAt < 0 && ListsInactive(l, joiner)) inactiveAt = wall;
    if (inactiveAt >= 0 && goneAt < 0 && CatsOf(l, joiner) == 0) goneAt = wall;
  }
  ASSERT_GE(inactiveAt, 0) << "the host never saw the player dropped the second time";
  std::printf("[rejoin] actor %d back in the seat; the second time gone %.1f s after the drop (time to live %d s)\n",
              joiner, static_cast<double>(goneAt - inactiveAt) / 1000.0, kPlayerTtl);
  EXPECT_GE(goneAt - inactiveAt, kPlayerTtl * 1000 - 1000) << "the place went before its time to live";
}
