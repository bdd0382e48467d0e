// Cluster benchmark: three room-server nodes behind one Redis on loopback
// (a redis-server this program starts, without persistence, on a free port).
// Prints:
//   - lobby fan-out: with 10,000 rooms in the directory (spread over three
//     more directory nodes that change 1,000 of them a second), the delay from
//     a change of a listed room property on node A to a lobby client on node C
//     (p50/p99), beside the same change seen by a lobby client on A itself;
//   - join time: a join from node C that is redirected to A (new connection,
//     ticket, join) beside a join made on A directly (p50/p99).
// Bounded: fixed sample counts and a wall-time cap per phase.
//
// Usage: bench_cluster [background rooms (default 10000)] [fan-out seconds (default 5)]

#include "net/transport/RoomClient.h"
#include "server/Server.h"
#include "server/ServerLog.h"
#include "server/directory/RoomDirectory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace zb;
using namespace zb::net;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// Watchers and hosts share this process, so a stamp taken by a host and read by a watcher refers
// to the same start and needs no clock sync. As int32_t microseconds, the stamps cover about 2,147
// seconds.
const Clock::time_point g_start = Clock::now();
int32_t NowUs() {
  return int32_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_start).count());
}

// Takes the vector by value because nth_element reorders it. The index is p times the size,
// rounded down and capped at the last element: with 40 samples, p50 reads index 20 and p99 index
// 39, the largest. No samples gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
  return v[k];
}

// Binds with port 0 so that the kernel picks a port, then reads it back with getsockname. The
// socket is closed before returning so that redis-server can bind the same port. Returns 0 if
// either call fails.
uint16_t FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool PortAnswers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return up;
}

/// One node on its own thread (as on its own core).
struct Node {
  std::unique_ptr<server::Server> Srv;
  std::thread Thread;
  std::atomic<bool> Stop{false};
  // The join runs before the members are destroyed, so Srv outlives the loop that calls it. Thread
  // is not joinable if StartNode never got as far as starting it.
  ~Node() {
    Stop = true;
    if (Thread.joinable()) Thread.join();
  }
};

std::unique_ptr<Node> StartNode(uint16_t redisPort) {
  server::ServerConfig c;
  c.BindAddress = "127.0.0.1";
  // Port 0 lets three nodes share one address; callers read the port from Srv->Port() afterwards.
  c.Port = 0;
  c.Cluster.Directory = "redis://127.0.0.1:" + std::to_string(redisPort);
  c.Cluster.Secret = "bench-cluster-secret-0123456789";
  c.Cluster.PublicHost = "127.0.0.1";
  c.Limits.MaxConnectionsPerAddress = 4000;
  c.Limits.MaxOpenRoomsPerAddress = 4000;
  c.Limits.AddressRoomCreateBurst = 4000;
  c.MaxPeers = 4000;
  auto n = std::make_unique<Node>();
  n->Srv = std::make_unique<server::Server>(c);
  if (!n->Srv->Start()) {
    std::fprintf(stderr, "node did not start: %s\n", n->Srv->Error().c_str());
    std::exit(1);
  }
  // The thread captures the heap address, which stays the same when the unique_ptr is handed to
  // the caller.
  Node* raw = n.get();
  n->Thread = std::thread([raw] {
    while (!raw->Stop) raw->Srv->Service(5);
  });
  return n;
}

struct Client {
  RoomClient C;
  std::function<void(const ClientEvent&)> OnEvent;
};

// Drives the clients on the calling thread: they are serviced and their handlers run only inside
// Once, so any wait in main has to go through Until.
class Pump {
 public:
  // Held by pointer so that references from Add, and the pointers kept in hosts, stay valid when
  // the vector grows.
  std::vector<std::unique_ptr<Client>> Clients;
  Client& Add() {
    Clients.push_back(std::make_unique<Client>());
    return *Clients.back();
  }
  // Checks pred after each pass and does not sleep in between, so a sleep interval never pads the
  // measured times. A pred that is never true turns this into pumping for a fixed time.
  bool Until(const std::function<bool()>& pred, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      Once();
      if (pred()) return true;
    }
    return false;
  }
  void Once() {
    // Handlers run inside this loop, so they must not add or remove clients.
    for (auto& c : Clients) {
      c->C.Service(0);
      ClientEvent e;
      while (c->C.Poll(e))
        if (c->OnEvent) c->OnEvent(e);
    }
  }
};

bool ConnectTo(Pump& pump, Client& c, uint16_t port, const std::string& nick) {
  return c.C.Connect("127.0.0.1", port, nick) && pump.Until([&] { return c.C.IsConnected(); }, 5000);
}

}  // namespace

int main(int argc, char** argv) {
  const int backgroundRooms = argc > 1 ? std::max(0, std::atoi(argv[1])) : 10000;
  // Out-of-range values are clamped: 0 or plain text becomes 1 second, 90 becomes 60.
  const int fanoutSeconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 60) : 5;
  server::SetLogLevel("warn");
  // Without this, a write to a socket closed by its peer could end the process.
  signal(SIGPIPE, SIG_IGN);

  // Redis, started here and killed at the end.
  const fs::path dir = fs::temp_directory_path() / ("zembrolt-bench-cluster-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const uint16_t redisPort = FreeTcpPort();
  const pid_t redis = fork();
  if (redis == 0) {
    const std::string port = std::to_string(redisPort), d = dir.string();
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    // Staying in the foreground keeps the server under the forked pid, which stopRedis kills and
    // waits for.
    execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
           "no", "--dir", d.c_str(), "--daemonize", "no", static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit keeps the child from running the parent's exit handlers;
    // the parent notices because the port never answers.
    _exit(127);
  }
  auto stopRedis = [&] {
    kill(redis, SIGKILL);
    waitpid(redis, nullptr, 0);
    fs::remove_all(dir);
  };
  bool up = false;
  // Up to 250 tries, 20 ms apart, so about 5 seconds.
  for (int i = 0; i < 250 && !up; ++i) {
    up = PortAnswers(redisPort);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!up) {
    std::fprintf(stderr, "redis-server did not start (is it installed?)\n");
    stopRedis();
    return 1;
  }

  // Background: the directory holds backgroundRooms rooms of three other
  // nodes, 1,000 of which change every second.
  std::vector<std::unique_ptr<server::RoomDirectory>> fillers;
  for (int k = 0; k < 3; ++k) {
    server::RoomDirectory::Settings s;
    s.Address.Port = redisPort;
    s.Self.Host = "127.0.0.1";
    s.Self.Port = uint16_t(9 + k);  // never joined
    fillers.push_back(std::make_unique<server::RoomDirectory>(s));
    std::string error;
    fillers.back()->Start(error);
  }
  auto filler = [&](int i, int players) {
    RoomInfo info;
    info.Id = "bg" + std::to_string(i);
    info.Properties.Set(std::string("name"), Value("Background " + std::to_string(i)));
    info.PlayerCount = uint8_t(players);
    info.MaxPlayers = 8;
    // The index picks the node, so a room is always rewritten by the one that first put it: room 7
    // goes to fillers[1] each time.
    fillers[std::size_t(i % 3)]->PutRoom(info);
  };
  for (int i = 0; i < backgroundRooms; ++i) filler(i, 1);

  auto a = StartNode(redisPort);
  auto b = StartNode(redisPort);
  auto c = StartNode(redisPort);
  Pump pump;

  // Wait until node C lists every background room.
  Client& watcherC = pump.Add();
  Client& watcherA = pump.Add();
  std::vector<double> delayRemote, delayLocal;
  std::unordered_set<std::string> listedOnC;
  watcherC.OnEvent = [&](const ClientEvent& e) {
    if (const auto* list = std::get_if<EvRoomList>(&e))
      for (const auto& r : list->Rooms) {
        // A set, because a room that changes can be listed again and must count once.
        if (r.Id.rfind("bg", 0) == 0 && !r.Removed) listedOnC.insert(r.Id);
        // Background rooms carry no "t". Its value is the host's NowUs() at the change: 2,000,000
        // seen at 2,003,500 gives 3.5 ms.
        if (const Value* t = r.Properties.Find("t"))
          if (const auto* us = t->TryGet<int32_t>()) delayRemote.push_back((NowUs() - *us) / 1000.0);
      }
  };
  watcherA.OnEvent = [&](const ClientEvent& e) {
    if (const auto* list = std::get_if<EvRoomList>(&e))
      for (const auto& r : list->Rooms)
        if (const Value* t = r.Properties.Find("t"))
          if (const auto* us = t->TryGet<int32_t>()) delayLocal.push_back((NowUs() - *us) / 1000.0);
  };
  const auto tList = Clock::now();
  if (!ConnectTo(pump, watcherC, c->Srv->Port(), "watcherC") ||
      !ConnectTo(pump, watcherA, a->Srv->Port(), "watcherA")) {
    std::fprintf(stderr, "watchers did not connect\n");
    stopRedis();
    return 1;
  }
  watcherC.C.JoinLobby();
  watcherA.C.JoinLobby();
  // After 30 seconds the run goes on with what is listed; the printed count shows any shortfall.
  pump.Until([&] { return listedOnC.size() >= std::size_t(backgroundRooms); }, 30000);
  const double listMs = std::chrono::duration<double, std::milli>(Clock::now() - tList).count();
  std::printf("cluster: 3 nodes + redis on loopback, %d background rooms in the directory\n", backgroundRooms);
  std::printf("  directory to node C's lobby, full list: %zu rooms listed in %.0f ms\n", listedOnC.size(), listMs);

  // Twenty rooms on A whose listed property "t" changes five times a second.
  constexpr int kRooms = 20;
  std::vector<Client*> hosts;
  for (int i = 0; i < kRooms; ++i) {
    Client& h = pump.Add();
    if (!ConnectTo(pump, h, a->Srv->Port(), "host" + std::to_string(i))) continue;
    CreateRoomRequest r;
    // Must be an int32_t, the type the watchers ask for.
    r.Properties.Set(std::string("t"), Value(int32_t(0)));
    r.LobbyProperties = {"t"};
    r.MaxPlayers = 8;
    h.C.CreateRoom(r);
    hosts.push_back(&h);
  }
  pump.Until([&] { return std::all_of(hosts.begin(), hosts.end(), [](Client* h) { return h->C.InRoom(); }); }, 5000);
  // Lets late listings of the new rooms arrive before the samples are cleared. Their initial "t"
  // of 0 would count the whole time since program start as delay.
  pump.Until([] { return false; }, 500);
  delayRemote.clear();
  delayLocal.clear();
  const auto end = Clock::now() + std::chrono::seconds(fanoutSeconds);
  auto nextChange = Clock::now();
  auto nextChurn = Clock::now();
  int churn = 0;
  while (Clock::now() < end) {
    pump.Once();
    if (Clock::now() >= nextChange) {
      for (Client* h : hosts) {
        Hashtable t;
        t.Set(std::string("t"), Value(NowUs()));
        h->C.SetRoomProperties(t);
      }
      // Advances from the planned time, not from now, so a slow pass does not shift the later
      // changes.
      nextChange += std::chrono::milliseconds(200);
    }
    if (Clock::now() >= nextChurn && backgroundRooms > 0) {
      // Player counts cycle from 1 to 7, under the maximum of 8. The check above keeps the modulo
      // from dividing by zero.
      for (int i = 0; i < 10; ++i, ++churn) filler(churn % backgroundRooms, 1 + churn % 7);  // 1,000 a second
      nextChurn += std::chrono::milliseconds(10);
    }
  }
  // Collects updates still on their way from the last changes.
  pump.Until([] { return false; }, 300);
  std::printf("  lobby update delay, change on A -> lobby on C: p50 %.1f ms  p99 %.1f ms  (%zu samples)\n",
              Percentile(delayRemote, 0.5), Percentile(delayRemote, 0.99), delayRemote.size());
  std::printf("  single node,        change on A -> lobby on A: p50 %.1f ms  p99 %.1f ms  (%zu samples)\n",
              Percentile(delayLocal, 0.5), Percentile(delayLocal, 0.99), delayLocal.size());

  // Join times: redirected from C, and direct on A.
  const std::string target = hosts.empty() ? std::string() : hosts.front()->C.Room().Id;
  // Each sample uses a new client. The clock starts once it is connected, so a redirected join
  // includes its second connection while a direct join has none to pay for. A join that takes over
  // 5 seconds adds no sample, and an empty target gives none.
  auto joinTimes = [&](uint16_t port, int samples) {
    std::vector<double> ms;
    for (int i = 0; i < samples && !target.empty(); ++i) {
      Client& j = pump.Add();
      if (!ConnectTo(pump, j, port, "joiner" + std::to_string(i))) continue;
      const auto t0 = Clock::now();
      j.C.JoinRoom(target);
      if (pump.Until([&] { return j.C.InRoom(); }, 5000))
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      // Each joiner leaves before the next one comes, since the room holds 8 players and 40 join
      // in turn.
      j.C.Disconnect();
      pump.Until([&] { return j.C.State() == ConnectionState::Disconnected; }, 2000);
      // The joiner was added last, so this removes it; j is dangling from here on.
      pump.Clients.pop_back();
    }
    return ms;
  };
  const auto redirected = joinTimes(c->Srv->Port(), 40);
  const auto direct = joinTimes(a->Srv->Port(), 40);
  std::printf("  join by redirect (C -> A): p50 %.2f ms  p99 %.2f ms  (%zu joins)\n", Percentile(redirected, 0.5),
              Percentile(redirected, 0.99), redirected.size());
  std::printf("  join on the room's node:   p50 %.2f ms  p99 %.2f ms  (%zu joins)\n", Percentile(direct, 0.5),
              Percentile(direct, 0.99), direct.size());

  // Clients go before the nodes they are connected to, and Redis goes last, after the nodes and
  // fillers that use it.
  pump.Clients.clear();
  a.reset();
  b.reset();
  c.reset();
  for (auto& f : fillers) f->Stop(true);
  fillers.clear();
  stopRedis();
  return 0;
}
