// Relay benchmark over several processes: for each player count, bots in
// rooms of 8 stream their cat at 10 Hz (room-mates de-phased across the
// period) from several bot processes, through
//   - the room server binary, pinned to one core with taskset, and
//   - a raw ENet relay pinned to the same core, which forwards each packet at
//     once without rules or batching (the floor),
// one after the other in the same run. Prints per count and relay: p50 / p99 /
// p99.9 one-way latency, loss, CPU per player-second (the server's own
// process_cpu_seconds_total from /metrics; the raw relay's getrusage), and at
// the end the largest count at which the server's p99 is within 2 ms of the
// raw relay's and its loss at most 0.1 %. Beside them, from /proc/PID/schedstat
// and getrusage over the window: how long the relay's loop was runnable but
// waited for its core (ms per second), the cores the bot processes used, and
// how long a bot process waited for a core on average (ms per second); a
// relay or bots that wait show the machine, not the relay, as the limit.
// For the server also the packets a player got per second (its
// zembrolt_messages_out_total; ENet packs what waits for one peer into one
// datagram, so this bounds the datagrams from above).
//
// Latency includes the bot processes' own polling (every bot is serviced in
// turn, then a 0.2 ms sleep): both relays pay it, the difference is the
// server's. Bounded: each phase has a setup deadline and a fixed window, and
// --max-minutes stops the sweep.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/relaybots/RelayBots.h"

using namespace zb::bench;

namespace {

struct Options {
  std::vector<int> Players = {256, 512, 1024, 2048, 3072, 4088};
  double Seconds = 4;
  int BotsPerProcess = 256;
  int ServerCore = -1;  ///< -1: the last core
  std::string ServerBinary;
  double MaxMinutes = 15;
  bool Server = true, Raw = true;
  std::vector<std::string> ServerArgs;  ///< passed on to the server
  std::vector<int> BotCores;            ///< empty: the bots run anywhere
  int Wave = 64;
};

struct Figures {
  bool Ok = false;
  int Players = 0;
  double P50 = 0, P99 = 0, P999 = 0;
  double LossPercent = 100;
  double CpuSeconds = -1;
  double RunWaitSeconds = -1;  ///< the relay's main thread runnable but not running
  double BotCpuSeconds = 0, BotRunWaitSeconds = 0;
  double PacketsOut = -1;  ///< the server's packets to peers over the window (its own counter)
  int BotProcesses = 0;
  double Seconds = 0;
  double CpuUsPerPlayerSecond() const { return CpuSeconds < 0 ? -1 : CpuSeconds * 1e6 / (Players * Seconds); }
  double Cores() const { return CpuSeconds < 0 ? -1 : CpuSeconds / Seconds; }
  double WaitMsPerSecond() const { return RunWaitSeconds < 0 ? -1 : RunWaitSeconds * 1e3 / Seconds; }
  double BotCores() const { return BotCpuSeconds / Seconds; }
  /// Packets a player got per second: at most one datagram each.
  double PacketsPerPlayerSecond() const { return PacketsOut < 0 ? -1 : PacketsOut / (Players * Seconds); }
  /// A bot process's wait for a core, on average, ms per second.
  double BotWaitMsPerSecond() const { return BotProcesses ? BotRunWaitSeconds * 1e3 / (Seconds * BotProcesses) : 0; }
};

void Usage(const char* argv0) {
  std::printf(
      "Usage: %s [OPTIONS]\n"
      "  --players A,B,...     player counts to run, each rounded down to whole rooms of 8, at most 4088\n"
      "                        (default 256,512,1024,2048,3072,4088)\n"
      "  --seconds S           measured window per phase, 1-30 (default 4)\n"
      "  --bots-per-process N  bots in one bot process, 8-1024 (default 256)\n"
      "  --server-core C       core for the relays (default: the last one)\n"
      "  --bot-cores LIST      cores the bot processes share, e.g. 0-2 (default: any)\n"
      "  --wave N              connections a bot process opens at once, 1-1024 (default 64)\n"
      "  --server-bin PATH     the room server (default: ../app/zembrolt-server next to this binary)\n"
      "  --only server|raw     run one relay only\n"
      "  --server-arg ARG      pass ARG to the server (repeat; e.g. --server-arg --send-tick-ms --server-arg 20)\n"
      "  --max-minutes M       stop the sweep after this (default 15)\n"
      "  -h, --help            this text\n",
      argv0);
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") {
      Usage(argv[0]);
      std::exit(0);
    }
    const char* v = value();
    if (!v) {
      std::fprintf(stderr, "%s needs a value (see --help)\n", a.c_str());
      return false;
    }
    if (a == "--players") {
      o.Players.clear();
      for (const char* p = v; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p) {
          std::fprintf(stderr, "--players: not a list of numbers: %s\n", v);
          return false;
        }
        n = std::clamp(n, 8L, 4088L) / 8 * 8;
        o.Players.push_back(int(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (a == "--seconds") {
      o.Seconds = std::clamp(std::atof(v), 1.0, 30.0);
    } else if (a == "--bots-per-process") {
      o.BotsPerProcess = std::clamp(std::atoi(v), 8, 1024) / 8 * 8;
    } else if (a == "--server-core") {
      o.ServerCore = std::atoi(v);
    } else if (a == "--bot-cores") {
      if (!ParseCores(v, o.BotCores)) {
        std::fprintf(stderr, "--bot-cores: not a list of cores (like 0-2,5): %s\n", v);
        return false;
      }
    } else if (a == "--wave") {
      o.Wave = std::clamp(std::atoi(v), 1, 1024);
    } else if (a == "--server-bin") {
      o.ServerBinary = v;
    } else if (a == "--only") {
      o.Server = std::strcmp(v, "server") == 0;
      o.Raw = std::strcmp(v, "raw") == 0;
      if (!o.Server && !o.Raw) {
        std::fprintf(stderr, "--only takes server or raw\n");
        return false;
      }
    } else if (a == "--server-arg") {
      o.ServerArgs.push_back(v);
    } else if (a == "--max-minutes") {
      o.MaxMinutes = std::clamp(std::atof(v), 0.5, 120.0);
    } else {
      std::fprintf(stderr, "unknown option %s (see --help)\n", a.c_str());
      return false;
    }
  }
  return true;
}

/// One phase: the relay is up on `port`; spread the bots over processes,
/// start them together and gather their reports.
Figures RunBots(RelayKind kind, uint16_t port, int players, const Options& o, auto onStart, auto onEnd) {
  Figures f;
  f.Players = players;
  f.Seconds = o.Seconds;
  const int roomSize = 8;
  const int rooms = players / roomSize;
  const int roomsPerProcess = std::max(1, o.BotsPerProcess / roomSize);
  std::vector<Child> bots;
  BotGroup g;
  g.Kind = kind;
  g.Port = port;
  g.RoomSize = roomSize;
  g.Seconds = o.Seconds;
  g.SetupSeconds = 20 + players / 200.0;
  g.Wave = o.Wave;
  g.Cores = o.BotCores;
  for (int r = 0; r < rooms; r += roomsPerProcess) {
    g.FirstRoom = r;
    g.Rooms = std::min(roomsPerProcess, rooms - r);
    bots.push_back(SpawnBots(g));
  }
  const int64_t readyBy = MonoUs() + int64_t((g.SetupSeconds + 5) * 1e6);
  bool ready = true;
  for (auto& b : bots) ready = WaitReady(b, readyBy) && ready;
  if (ready) {
    const int64_t start = MonoUs() + 500000;  // every process settles into its loop
    for (auto& b : bots) SendStart(b, start);
    onStart(start);
    LatencyHistogram all;
    uint64_t expected = 0, received = 0;
    bool ok = true;
    const int64_t reportBy = start + int64_t((o.Seconds + g.DrainSeconds + 30) * 1e6);
    auto* rep = new BotReport;  // large: not on the stack
    for (auto& b : bots) {
      if (!ReadBotReport(b, *rep, reportBy)) {
        ok = false;
        continue;
      }
      all.Merge(rep->Latency);
      expected += rep->Expected;
      received += rep->Received;
      f.BotCpuSeconds += rep->CpuSeconds;
      f.BotRunWaitSeconds += rep->RunWaitSeconds;
      ++f.BotProcesses;
    }
    delete rep;
    onEnd(f);
    f.Ok = ok;
    f.P50 = all.PercentileMs(0.50);
    f.P99 = all.PercentileMs(0.99);
    f.P999 = all.PercentileMs(0.999);
    f.LossPercent = expected ? 100.0 * double(expected - std::min(expected, received)) / double(expected) : 100;
  } else {
    std::fprintf(stderr, "  %d players: bots not ready by the setup deadline\n", players);
  }
  for (auto& b : bots) StopChild(b);
  return f;
}

Figures RunServer(int players, const Options& o) {
  const uint16_t port = FreePort(false), admin = FreePort(true);
  Child srv = SpawnServer(o.ServerBinary, o.ServerCore, port, admin, 4095, o.ServerArgs);
  // Up when its admin endpoint answers.
  const int64_t upBy = MonoUs() + 10000000;
  while (ServerCpuSeconds(admin) < 0 && MonoUs() < upBy) usleep(50000);
  double cpuStart = -1, waitStart = -1, outStart = -1;
  int64_t endUs = 0;
  Figures f = RunBots(
      RelayKind::Server, port, players, o,
      [&](int64_t start) {
        while (MonoUs() < start) usleep(1000);
        cpuStart = ServerCpuSeconds(admin);
        waitStart = RunWaitSeconds(srv.Pid);
        outStart = MetricValue(ServerMetrics(admin), "zembrolt_messages_out_total");
        endUs = start + int64_t(o.Seconds * 1e6);
        // The window's end, read by the parent while the bots drain.
        const int64_t wait = endUs - MonoUs();
        if (wait > 0) usleep(useconds_t(wait));
        const double cpuEnd = ServerCpuSeconds(admin), waitEnd = RunWaitSeconds(srv.Pid);
        waitStart = waitStart < 0 || waitEnd < 0 ? -1 : waitEnd - waitStart;
        const double outEnd = MetricValue(ServerMetrics(admin), "zembrolt_messages_out_total");
        outStart = outStart < 0 || outEnd < 0 ? -1 : outEnd - outStart;
        if (cpuStart >= 0 && cpuEnd >= 0)
          cpuStart = cpuEnd - cpuStart;
        else
          cpuStart = -1;
      },
      [&](Figures& out) {
        out.CpuSeconds = cpuStart;
        out.RunWaitSeconds = waitStart;
        out.PacketsOut = outStart;
      });
  // What the server refused or dropped explains loss that is its own.
  const std::string metrics = ServerMetrics(admin);
  for (size_t at = metrics.find("\nzembrolt_drops_total{"); at != std::string::npos;
       at = metrics.find("\nzembrolt_drops_total{", at + 1)) {
    const size_t end = metrics.find('\n', at + 1);
    const std::string line = metrics.substr(at + 1, end - at - 1);
    if (line.size() > 2 && line.compare(line.size() - 2, 2, " 0") != 0)
      std::fprintf(stderr, "  %d players, server: %s\n", players, line.c_str());
  }
  StopChild(srv);
  return f;
}

Figures RunRaw(int players, const Options& o) {
  const uint16_t port = FreePort(false);
  Child relay = SpawnRawRelay(o.ServerCore, port, 4095, 8, o.Seconds);
  Figures f;
  if (!WaitReady(relay, MonoUs() + 5000000)) {
    std::fprintf(stderr, "  raw relay did not start\n");
    StopChild(relay);
    return f;
  }
  f = RunBots(
      RelayKind::Raw, port, players, o, [&](int64_t start) { SendStart(relay, start); },
      [&](Figures& out) {
        const RelayUsage u = ReadRelayUsage(relay, MonoUs() + 10000000);
        out.CpuSeconds = u.CpuSeconds;
        out.RunWaitSeconds = u.RunWaitSeconds;
      });
  StopChild(relay);
  return f;
}

void Print(const char* relay, const Figures& f) {
  if (!f.Ok) {
    std::printf("%-8d %-7s failed (see above)\n", f.Players, relay);
    return;
  }
  std::printf("%-8d %-7s %8.2f %8.2f %8.2f %8.3f %12.2f %7.2f %9.2f %9.2f %9.2f", f.Players, relay, f.P50, f.P99,
              f.P999, f.LossPercent, f.CpuUsPerPlayerSecond(), f.Cores(), f.WaitMsPerSecond(), f.BotCores(),
              f.BotWaitMsPerSecond());
  if (f.PacketsOut >= 0)
    std::printf(" %8.1f\n", f.PacketsPerPlayerSecond());
  else
    std::printf(" %8s\n", "-");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  if (o.ServerBinary.empty()) o.ServerBinary = DefaultServerBinary(argv[0]);
  if (o.ServerCore < 0) o.ServerCore = int(sysconf(_SC_NPROCESSORS_ONLN)) - 1;
  if (o.Server && access(o.ServerBinary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no server binary at %s (--server-bin)\n", o.ServerBinary.c_str());
    return 2;
  }
  const int64_t stopBy = MonoUs() + int64_t(o.MaxMinutes * 60e6);
  std::printf(
      "relay benchmark, %d bots per process, rooms of 8, cat stream at 10 Hz de-phased, %.0f s window, relays on "
      "core %d, bots on %s, connecting %d at a time per process\n",
      o.BotsPerProcess, o.Seconds, o.ServerCore, o.BotCores.empty() ? "any core" : "the cores given", o.Wave);
  std::printf("%-8s %-7s %8s %8s %8s %8s %12s %7s %9s %9s %9s %8s\n", "players", "relay", "p50 ms", "p99 ms",
              "p99.9 ms", "loss %", "cpu us/pl-s", "cores", "wait ms/s", "bot cores", "bot wait", "out/pl-s");
  int bestOk = 0;
  for (int players : o.Players) {
    if (MonoUs() > stopBy) {
      std::printf("stopped: --max-minutes reached\n");
      break;
    }
    Figures raw, ours;
    if (o.Raw) Print("raw", raw = RunRaw(players, o));
    if (o.Server) Print("server", ours = RunServer(players, o));
    if (o.Raw && o.Server && raw.Ok && ours.Ok) {
      const double added = ours.P99 - raw.P99;
      const bool within = added <= 2.0 && ours.LossPercent <= 0.1;
      std::printf("%-8d added p99 %.2f ms, server loss %.3f %%: %s\n", players, added, ours.LossPercent,
                  within ? "within (<= 2 ms, <= 0.1 %)" : "outside");
      if (within) bestOk = std::max(bestOk, players);
    }
  }
  if (o.Raw && o.Server) std::printf("largest count within p99 added <= 2 ms and loss <= 0.1 %%: %d\n", bestOk);
  return 0;
}
