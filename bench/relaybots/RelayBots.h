#pragma once
// Building blocks for relay benchmarks that spread their load over several
// processes: bot processes that stream cats in rooms (through the room
// server or a raw ENet relay), the relays themselves pinned to a core, and
// the figures (latency histogram, loss, CPU) the processes hand back.
//
// Every process is a fork of the benchmark; they talk over pipes:
//   parent -> child: the start instant (once every child is ready)
//   child -> parent: "ready", then its BotReport (or RelayReport) at the end.
// One-way latency is taken with CLOCK_MONOTONIC, which all processes on the
// machine share. Everything is bounded in time: a child that is not ready or
// not done by its deadline is killed and its phase reported as failed.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zb::bench {

/// Microseconds of CLOCK_MONOTONIC (the same clock in every process).
int64_t MonoUs();

/// One-way latencies in 10 us buckets up to 1 s, and the ones above that.
struct LatencyHistogram {
  static constexpr int kBucketUs = 10;
  static constexpr int kBuckets = 100000;
  std::array<uint64_t, kBuckets> Counts{};
  uint64_t Over = 0;
  uint64_t Total = 0;

  void Add(int64_t us);
  void Merge(const LatencyHistogram& o);
  /// Milliseconds below which the fraction `p` of the samples lie.
  double PercentileMs(double p) const;
};

enum class RelayKind { Server, Raw };

/// What one bot process does: `rooms` rooms of `roomSize` bots, rooms
/// numbered from `firstRoom`, each bot streaming one cat every `periodUs`.
struct BotGroup {
  RelayKind Kind = RelayKind::Server;
  std::string Host = "127.0.0.1";
  uint16_t Port = 0;
  int FirstRoom = 0;
  int Rooms = 1;
  int RoomSize = 8;
  int PeriodUs = 100000;
  double Seconds = 4.0;       ///< measured window
  double DrainSeconds = 0.5;  ///< after the window, still taking what was sent in it
  double SetupSeconds = 30;   ///< connecting and joining must be done by then
  int Wave = 64;              ///< connections a process opens at once: the next wave once these are up
  std::vector<int> Cores;     ///< cores the process may run on (empty: any)
};

/// What a bot process measured over the window.
struct BotReport {
  bool Ok = false;
  uint64_t Sent = 0;          ///< cat updates sent in the window
  uint64_t Expected = 0;      ///< Sent x (room size - 1): what the room-mates should get
  uint64_t Received = 0;      ///< of those, how many arrived by the end of the drain
  double CpuSeconds = 0;      ///< the process's CPU time over the window
  double RunWaitSeconds = 0;  ///< its time runnable but waiting for a core over the window
  LatencyHistogram Latency;
};

/// A relay's own use of its core over the window.
struct RelayUsage {
  double CpuSeconds = -1;      ///< negative: not known
  double RunWaitSeconds = -1;  ///< time its main thread was runnable but not running; negative: not known
};

/// A forked child and its pipes.
struct Child {
  pid_t Pid = -1;
  int ToChild = -1;
  int FromChild = -1;
};

/// Forks a bot process for `group`. Room-mates send de-phased: a room's
/// bots spread evenly over the period, rooms offset from each other.
Child SpawnBots(const BotGroup& group);

/// A raw ENet relay in a child pinned to `core` (-1: not pinned) on
/// `port`: a packet from a bot goes at once to the other bots of its room.
/// It measures its own CPU time over the window (between the start
/// instant it is sent and `seconds` later).
Child SpawnRawRelay(int core, uint16_t port, int maxPeers, int roomSize, double seconds);

/// The room server binary under `taskset -c core`, with limits raised for
/// one machine's worth of bots (and the hello time-out at its longest, for
/// bots that connect by the thousand); its admin endpoint on `adminPort`.
/// `extraArgs` go last (e.g. {"--send-tick-ms", "20"}).
Child SpawnServer(const std::string& binary, int core, uint16_t port, uint16_t adminPort, int maxPeers,
                  const std::vector<std::string>& extraArgs = {});

/// The text of /metrics on loopback `adminPort` (empty when it cannot be read).
std::string ServerMetrics(uint16_t adminPort);
/// A sample's value in a /metrics text (`name` with its labels, if any), or -1.
double MetricValue(const std::string& metrics, const std::string& name);
/// The server's own CPU counter (process_cpu_seconds_total from /metrics
/// on loopback `adminPort`), or a negative number when it cannot be read.
double ServerCpuSeconds(uint16_t adminPort);

/// Waits (until `deadlineUs`) for a child's "ready" byte.
bool WaitReady(const Child& c, int64_t deadlineUs);
/// Sends the start instant (MonoUs) to a child.
void SendStart(const Child& c, int64_t startUs);
/// Reads a child's report; false if it did not come by `deadlineUs`.
bool ReadBotReport(const Child& c, BotReport& out, int64_t deadlineUs);
/// The raw relay's use of its core over the window (negative fields if it did not say).
RelayUsage ReadRelayUsage(const Child& c, int64_t deadlineUs);
/// Seconds the main thread of `pid` (0: this process) has spent runnable
/// but waiting for a core, from /proc/PID/schedstat; negative if unknown.
double RunWaitSeconds(pid_t pid);
/// SIGTERM, then SIGKILL after `graceMs`; reaps the child and closes its pipes.
void StopChild(Child& c, int graceMs = 2000);

/// A core list like "0-2,5" -> {0, 1, 2, 5}; false on anything else.
bool ParseCores(const char* v, std::vector<int>& out);

/// The room server of the same build: ../app/zembrolt-server beside this binary.
std::string DefaultServerBinary(const char* argv0);

/// A free loopback port (UDP or TCP) at the time of asking.
uint16_t FreePort(bool tcp);

}  // namespace zb::bench
