// Players per machine over a cluster: for k = 1, 2, 4, 8 nodes, each node a
// zembrolt-server process pinned to its own core behind one Redis (started
// here on a free port, without persistence), bots in rooms of 8 stream their
// cat at 10 Hz (room-mates de-phased), spread evenly over the nodes (each
// node's bots make and join rooms on it). For each k the players per node
// grow step by step; each step runs the same bots through k raw ENet relays
// on the same cores (the floor: no rules, no batching), then through the
// nodes. A step holds when the nodes lose at most 0.1 % of the updates and
// their p99 one-way latency is at most 2 ms above the raw relays'. Printed:
// every step, and per k the most players held.
//
// The bot processes run anywhere unless --bot-cores pins them; on a machine
// with few free cores the bots' own polling limits the figures long before
// the nodes do. Bounded: each phase has a setup deadline and a fixed window,
// and --max-minutes stops the whole run.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/relaybots/RelayBots.h"

using namespace zb::bench;
namespace fs = std::filesystem;

namespace {

struct Options {
  std::vector<int> Nodes = {1, 2, 4, 8};
  std::vector<int> PerNode = {256, 512, 1024, 1536, 2048, 3072, 4088};
  double Seconds = 4;
  int BotsPerProcess = 256;
  int FirstCore = -1;  ///< -1: the last cores of the machine
  std::string ServerBinary;
  double MaxMinutes = 30;
  std::vector<int> BotCores;  ///< empty: the bots run anywhere
};

struct Figures {
  bool Ok = false;
  int Players = 0;
  double P50 = 0, P99 = 0, LossPercent = 100;
  double CpuSeconds = -1;  ///< all relays or nodes together over the window
};

void Usage(const char* argv0) {
  std::printf(
      "Usage: %s [OPTIONS]\n"
      "  --nodes A,B,...         node counts to run (default 1,2,4,8); node i runs on core first-core + i\n"
      "  --players-per-node A,.. steps of players on each node, rounded down to rooms of 8, at most 4088\n"
      "                          (default 256,512,1024,1536,2048,3072,4088); a k stops at its first step\n"
      "                          that does not hold\n"
      "  --seconds S             measured window per phase, 1-30 (default 4)\n"
      "  --bots-per-process N    bots in one bot process, 8-1024 (default 256)\n"
      "  --first-core C          core of the first node (default: the machine's last cores)\n"
      "  --bot-cores LIST        cores the bot processes share, e.g. 10-14 (default: any)\n"
      "  --server-bin PATH       the room server (default: ../app/zembrolt-server next to this binary)\n"
      "  --max-minutes M         stop the run after this (default 30)\n"
      "  -h, --help              this text\n",
      argv0);
}

bool ParseList(const char* flag, const char* v, int lo, int hi, int multiple, std::vector<int>& out) {
  out.clear();
  for (const char* p = v; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || (*end != ',' && *end != '\0')) {
      std::fprintf(stderr, "%s: not a list of numbers: %s\n", flag, v);
      return false;
    }
    out.push_back(int(std::clamp<long>(n, lo, hi)) / multiple * multiple);
    p = *end == ',' ? end + 1 : end;
  }
  return !out.empty();
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage(argv[0]);
      std::exit(0);
    }
    const char* v = i + 1 < argc ? argv[++i] : nullptr;
    if (!v) {
      std::fprintf(stderr, "%s needs a value (see --help)\n", a.c_str());
      return false;
    }
    if (a == "--nodes") {
      if (!ParseList("--nodes", v, 1, 64, 1, o.Nodes)) return false;
    } else if (a == "--players-per-node") {
      if (!ParseList("--players-per-node", v, 8, 4088, 8, o.PerNode)) return false;
    } else if (a == "--seconds") {
      o.Seconds = std::clamp(std::atof(v), 1.0, 30.0);
    } else if (a == "--bots-per-process") {
      o.BotsPerProcess = std::clamp(std::atoi(v), 8, 1024) / 8 * 8;
    } else if (a == "--first-core") {
      o.FirstCore = std::max(0, std::atoi(v));
    } else if (a == "--bot-cores") {
      if (!ParseCores(v, o.BotCores)) {
        std::fprintf(stderr, "--bot-cores: not a list of cores (like 0-2,5): %s\n", v);
        return false;
      }
    } else if (a == "--server-bin") {
      o.ServerBinary = v;
    } else if (a == "--max-minutes") {
      o.MaxMinutes = std::clamp(std::atof(v), 0.5, 240.0);
    } else {
      std::fprintf(stderr, "unknown option %s (see --help)\n", a.c_str());
      return false;
    }
  }
  return true;
}

/// Bots for `perNode` players on each of `ports`, started together; `during`
/// runs from the start instant (it returns after the window), then the
/// reports are gathered.
Figures RunBots(RelayKind kind, const std::vector<uint16_t>& ports, int perNode, const Options& o,
                const std::function<void(int64_t)>& during) {
  Figures f;
  f.Players = perNode * int(ports.size());
  const int roomsPerProcess = std::max(1, o.BotsPerProcess / 8);
  std::vector<Child> bots;
  BotGroup g;
  g.Kind = kind;
  g.RoomSize = 8;
  g.Seconds = o.Seconds;
  g.SetupSeconds = 20 + f.Players / 200.0;
  g.Cores = o.BotCores;
  for (std::size_t node = 0; node < ports.size(); ++node) {
    g.Port = ports[node];
    const int rooms = perNode / 8;
    for (int r = 0; r < rooms; r += roomsPerProcess) {
      // Room ids unique across the cluster; a raw relay numbers its own bots from 0.
      g.FirstRoom = (kind == RelayKind::Server ? int(node) * 512 : 0) + r;
      g.Rooms = std::min(roomsPerProcess, rooms - r);
      bots.push_back(SpawnBots(g));
    }
  }
  const int64_t readyBy = MonoUs() + int64_t((g.SetupSeconds + 5) * 1e6);
  bool ready = true;
  for (auto& b : bots) ready = WaitReady(b, readyBy) && ready;
  if (!ready) {
    std::fprintf(stderr, "  %d players: bots not ready by the setup deadline\n", f.Players);
  } else {
    const int64_t start = MonoUs() + 500000;
    for (auto& b : bots) SendStart(b, start);
    during(start);
    auto* all = new LatencyHistogram;  // large: not on the stack
    auto* rep = new BotReport;
    uint64_t expected = 0, received = 0;
    bool ok = true;
    const int64_t reportBy = start + int64_t((o.Seconds + g.DrainSeconds + 30) * 1e6);
    for (auto& b : bots) {
      if (!ReadBotReport(b, *rep, reportBy)) {
        ok = false;
        continue;
      }
      all->Merge(rep->Latency);
      expected += rep->Expected;
      received += rep->Received;
    }
    f.Ok = ok;
    f.P50 = all->PercentileMs(0.50);
    f.P99 = all->PercentileMs(0.99);
    f.LossPercent = expected ? 100.0 * double(expected - std::min(expected, received)) / double(expected) : 100;
    delete rep;
    delete all;
  }
  for (auto& b : bots) StopChild(b);
  return f;
}

Figures RunRaw(int k, int perNode, const Options& o) {
  std::vector<Child> relays;
  std::vector<uint16_t> ports;
  for (int i = 0; i < k; ++i) {
    ports.push_back(FreePort(false));
    relays.push_back(SpawnRawRelay(o.FirstCore + i, ports.back(), 4095, 8, o.Seconds));
  }
  Figures f;
  bool up = true;
  for (auto& r : relays) up = WaitReady(r, MonoUs() + 5000000) && up;
  if (up) {
    f = RunBots(RelayKind::Raw, ports, perNode, o, [&](int64_t start) {
      for (auto& r : relays) SendStart(r, start);
    });
    double cpu = 0;
    for (auto& r : relays) {
      const double c = ReadRelayUsage(r, MonoUs() + 10000000).CpuSeconds;
      cpu = c < 0 || cpu < 0 ? -1 : cpu + c;
    }
    f.CpuSeconds = cpu;
  } else {
    std::fprintf(stderr, "  a raw relay did not start\n");
  }
  for (auto& r : relays) StopChild(r);
  return f;
}

struct Cluster {
  std::vector<Child> Procs;
  std::vector<uint16_t> Ports, Admins;
};

/// k nodes behind the Redis on `redisPort`, each on its core; false unless
/// every node sees all k within 20 s.
bool StartCluster(int k, uint16_t redisPort, const fs::path& secret, const Options& o, Cluster& c) {
  static int serial = 0;
  const std::string prefix = "bench" + std::to_string(++serial) + ":";
  for (int i = 0; i < k; ++i) {
    const uint16_t port = FreePort(false), admin = FreePort(true);
    c.Ports.push_back(port);
    c.Admins.push_back(admin);
    c.Procs.push_back(SpawnServer(
        o.ServerBinary, o.FirstCore + i, port, admin, 4095,
        {"--directory", "redis://127.0.0.1:" + std::to_string(redisPort), "--cluster-secret-file", secret.string(),
         "--public-address", "127.0.0.1:" + std::to_string(port), "--directory-prefix", prefix}));
  }
  const int64_t by = MonoUs() + 20000000;
  for (uint16_t admin : c.Admins)
    while (MetricValue(ServerMetrics(admin), "zembrolt_directory_nodes") < k)
      if (MonoUs() > by)
        return false;
      else
        usleep(50000);
  return true;
}

void StopCluster(Cluster& c) {
  for (auto& p : c.Procs) StopChild(p);
  c = {};
}

Figures RunNodes(const Cluster& c, int perNode, const Options& o) {
  double cpuStart = 0;
  double cpu = -1;
  auto cpuNow = [&] {
    double sum = 0;
    for (uint16_t admin : c.Admins) {
      const double s = ServerCpuSeconds(admin);
      if (s < 0) return -1.0;
      sum += s;
    }
    return sum;
  };
  Figures f = RunBots(RelayKind::Server, c.Ports, perNode, o, [&](int64_t start) {
    while (MonoUs() < start) usleep(1000);
    cpuStart = cpuNow();
    const int64_t wait = start + int64_t(o.Seconds * 1e6) - MonoUs();
    if (wait > 0) usleep(useconds_t(wait));
    const double end = cpuNow();
    cpu = cpuStart < 0 || end < 0 ? -1 : end - cpuStart;
  });
  f.CpuSeconds = cpu;
  return f;
}

bool StartRedis(const fs::path& dir, uint16_t port, pid_t& pid) {
  std::fflush(nullptr);
  pid = fork();
  if (pid == 0) {
    const std::string p = std::to_string(port), d = dir.string();
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
           "no", "--dir", d.c_str(), "--daemonize", "no", static_cast<char*>(nullptr));
    _exit(127);
  }
  const int64_t by = MonoUs() + 5000000;
  while (MonoUs() < by) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    // Up once it takes a connection.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    if (up) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  signal(SIGPIPE, SIG_IGN);
  if (o.ServerBinary.empty()) o.ServerBinary = DefaultServerBinary(argv[0]);
  if (access(o.ServerBinary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no server binary at %s (--server-bin)\n", o.ServerBinary.c_str());
    return 2;
  }
  const int cores = int(sysconf(_SC_NPROCESSORS_ONLN));
  const int maxK = *std::max_element(o.Nodes.begin(), o.Nodes.end());
  if (o.FirstCore < 0) o.FirstCore = std::max(0, cores - maxK);
  if (o.FirstCore + maxK > cores) {
    std::fprintf(stderr, "%d nodes from core %d need more than the machine's %d cores\n", maxK, o.FirstCore, cores);
    return 2;
  }

  const fs::path dir = fs::temp_directory_path() / ("zembrolt-bench-machine-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "secret") << "bench-cluster-secret-0123456789abcdef\n";
  const uint16_t redisPort = FreePort(true);
  pid_t redis = -1;
  if (!StartRedis(dir, redisPort, redis)) {
    std::fprintf(stderr, "redis-server did not start (scripts/setup.sh installs it)\n");
    if (redis > 0) kill(redis, SIGKILL);
    fs::remove_all(dir);
    return 1;
  }

  const int64_t stopBy = MonoUs() + int64_t(o.MaxMinutes * 60e6);
  std::printf(
      "players per machine: k nodes on cores %d.., one Redis, rooms of 8, cats at 10 Hz de-phased, %.0f s window, "
      "%d bots per process, %d cores on this machine\n",
      o.FirstCore, o.Seconds, o.BotsPerProcess, cores);
  std::printf("%-3s %-8s %-8s %-6s %8s %8s %8s %9s %6s\n", "k", "players", "per node", "relay", "p50 ms", "p99 ms",
              "loss %", "added ms", "cores");
  std::vector<std::pair<int, int>> held;  // k, most players held
  bool stopped = false;
  for (int k : o.Nodes) {
    if (stopped) {
      held.push_back({k, -1});
      continue;
    }
    int best = 0;
    for (int perNode : o.PerNode) {
      if (MonoUs() > stopBy) {
        std::printf("stopped: --max-minutes reached\n");
        stopped = true;
        break;
      }
      const Figures raw = RunRaw(k, perNode, o);
      // Fresh nodes for every step: the last step's bots leave without a goodbye.
      Cluster c;
      Figures ours;
      if (StartCluster(k, redisPort, dir / "secret", o, c))
        ours = RunNodes(c, perNode, o);
      else
        std::fprintf(stderr, "  %d nodes did not all see each other within 20 s\n", k);
      StopCluster(c);
      auto print = [&](const char* relay, const Figures& f, double added) {
        if (!f.Ok) {
          std::printf("%-3d %-8d %-8d %-6s failed (see above)\n", k, f.Players, perNode, relay);
        } else {
          std::printf("%-3d %-8d %-8d %-6s %8.2f %8.2f %8.3f ", k, f.Players, perNode, relay, f.P50, f.P99,
                      f.LossPercent);
          if (added > -1e8)
            std::printf("%9.2f", added);
          else
            std::printf("%9s", "");
          std::printf(" %6.2f\n", f.CpuSeconds < 0 ? -1.0 : f.CpuSeconds / o.Seconds);
        }
        std::fflush(stdout);
      };
      print("raw", raw, -1e9);
      const bool both = raw.Ok && ours.Ok;
      print("nodes", ours, both ? ours.P99 - raw.P99 : -1e9);
      if (!both || ours.P99 - raw.P99 > 2.0 || ours.LossPercent > 0.1) break;
      best = ours.Players;
    }
    held.push_back({k, stopped && best == 0 ? -1 : best});
  }
  std::printf("most players held (loss <= 0.1 %%, p99 added <= 2 ms):\n");
  for (const auto& [k, players] : held)
    if (players < 0)
      std::printf("  k=%d: not run\n", k);
    else
      std::printf("  k=%d: %d players (%d per node)\n", k, players, players / k);

  kill(redis, SIGKILL);
  waitpid(redis, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}
