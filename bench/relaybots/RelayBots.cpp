/*
 * Runs relay load tests with child processes: bots that stream timestamped poses in rooms, a plain
 * ENet relay, and the room server started through exec. A forked bot process or raw relay shares
 * two pipes with the parent, and the traffic on them has a fixed order: a ready byte up, the start
 * instant down, then one raw struct up. WaitReady, SendStart and the matching read function
 * therefore have to be called in that order, with StopChild last. A pose carries its send instant,
 * so the receiver works out one-way latency alone from the shared monotonic clock. The exec'd
 * server has no pipes and is read through its metrics endpoint.
 */
#include "bench/relaybots/RelayBots.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "net/protocol/MessageCodec.h"
#include "net/transport/EnetTuning.h"
#include "net/transport/RoomClient.h"

namespace zb::bench {

using namespace zb::net;

// Widens the seconds to 64 bits before multiplying and drops the part below a microsecond: 12 s
// and 345678901 ns give 12345678.
int64_t MonoUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Total counts the samples in Over as well, so percentiles take the overflow into account. 999999
// us lands in the last bucket, 99999, and 1000000 us goes to Over. A negative value is clamped
// first, since it would otherwise become a huge index.
void LatencyHistogram::Add(int64_t us) {
  ++Total;
  if (us < 0) us = 0;
  const int64_t b = us / kBucketUs;
  if (b >= kBuckets)
    ++Over;
  else
    ++Counts[size_t(b)];
}

// Adding bucket by bucket gives the same result as one histogram fed with all samples, so
// percentiles should be taken after merging, not averaged over processes.
void LatencyHistogram::Merge(const LatencyHistogram& o) {
  for (size_t i = 0; i < Counts.size(); ++i) Counts[i] += o.Counts[i];
  Over += o.Over;
  Total += o.Total;
}

// Walks the cumulative count until it passes the wanted rank and returns the upper edge of that
// bucket, so the answer is rounded up by at most one bucket. With 10 samples and p = 0.5 the rank
// is 5 and the sixth smallest sample decides; if that is 1234 us it sits in bucket 123 and is
// reported as 1.24 ms. An empty histogram gives 0.
double LatencyHistogram::PercentileMs(double p) const {
  if (Total == 0) return 0;
  const auto want = uint64_t(p * double(Total));
  uint64_t seen = 0;
  for (size_t i = 0; i < Counts.size(); ++i) {
    seen += Counts[i];
    if (seen > want) return double((i + 1) * kBucketUs) / 1000.0;
  }
  return double(kBuckets * kBucketUs) / 1000.0;  // in the overflow: at least this
}

namespace {

// --- Pipes -------------------------------------------------------------------------

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  // A pipe may take only part of the data: a BotReport carries 100000 eight-byte counters, about
  // 800 KB, far more than a pipe holds by default. The loop blocks until the reader has drained
  // enough for the rest.
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

/// Reads exactly n bytes, waiting at most until deadlineUs.
bool ReadAll(int fd, void* data, size_t n, int64_t deadlineUs) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const int64_t left = deadlineUs - MonoUs();
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    // Rounding up by one millisecond keeps the last fraction from becoming a zero time-out that
    // would spin. The cap of one second keeps the value well inside an int; a time-out just loops
    // back to the deadline check.
    int r = poll(&pfd, 1, int(std::min<int64_t>(left / 1000 + 1, 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the writing end is closed, so the missing bytes can no longer come and
    // waiting for the deadline would be pointless.
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

/// Forks with a pipe each way; in the child runs body(readFd, writeFd) and exits.
template <typename Body>
Child ForkChild(Body body) {
  // The pipe `down` carries parent to child and `up` carries child to parent. Any failure returns
  // a default Child, whose -1 fields the helpers below treat as a child that is not there.
  int down[2], up[2];
  if (pipe(down) != 0) return {};
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return {};
  }
  // Empties the stdio buffers first, because fork would copy pending output into the child, which
  // could then print it a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Each side drops the ends it does not use. A child that kept the write end of its own input
    // pipe would never see end of file on it.
    close(down[1]);
    close(up[0]);
    int code = body(down[0], up[1]);
    // Leaves without running the exit handlers and static destructors that the child inherited
    // from the parent.
    _exit(code);
  }
  close(down[0]);
  close(up[1]);
  if (pid < 0) {
    close(down[1]);
    close(up[0]);
    return {};
  }
  return Child{pid, down[1], up[0]};
}

// Applies to the calling process as it starts. Cores outside the set's range are skipped, and a
// refused request is ignored, so the process then simply runs where the scheduler puts it.
void PinTo(const std::vector<int>& cores) {
  if (cores.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores)
    if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void Pin(int core) {
  if (core >= 0) PinTo({core});
}

// Starts the connections `wave` at a time: `start(i)` opens connection i;
// the next wave goes once `up(i)` holds for every one opened so far. All of
// them at once (thousands over the bot processes) keep the relay so busy
// with handshakes that the first connections time out before they are served.
// `pump` services the open ones while waiting; false if not all are up by `deadlineUs`.
bool ConnectInWaves(int n, int wave, int64_t deadlineUs, auto start, auto up, auto pump) {
  // A wave below 1 would open nothing and leave `opened` at 0, so the outer loop would never end.
  // With n = 130 and a wave of 64 the totals go 64, 128, 130.
  wave = std::max(1, wave);
  for (int opened = 0; opened < n;) {
    const int next = std::min(n, opened + wave);
    for (int i = opened; i < next; ++i) start(i);
    opened = next;
    for (;;) {
      bool all = true;
      // Checks from the first connection again, not just the newest wave, so one that dropped in
      // the meantime holds back the next wave until the deadline fails the whole setup.
      for (int i = 0; i < opened && all; ++i) all = up(i);
      if (all) break;
      if (MonoUs() > deadlineUs) return false;
      pump(opened);
      usleep(500);
    }
  }
  return true;
}

}  // namespace

// The second number in schedstat is the time spent runnable but waiting, in nanoseconds. It is a
// running total, so callers take the difference of two readings; -1 stands for a file that is
// absent or does not parse.
double RunWaitSeconds(pid_t pid) {
  const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/schedstat" : "/proc/self/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long runNs = 0, waitNs = 0;
  const int got = std::fscanf(f, "%llu %llu", &runNs, &waitNs);
  std::fclose(f);
  return got == 2 ? double(waitNs) / 1e9 : -1;
}

namespace {

// Adds user and system time of all threads since the process began; as with the wait time, only a
// difference between two calls describes the window.
double CpuSecondsOfThisProcess() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// --- What a bot sends ---------------------------------------------------------------

/// The send instant rides in the input vector as whole seconds and the
/// microseconds within (both exact in a float) after the start instant.
ObjectArray CatPose(int64_t sinceStartUs) {
  // A float holds whole numbers exactly only up to 16777216, so a plain microsecond count would
  // lose precision after some 16.8 s. Split in two, 2345678 us travels as 2 and 345678, and the
  // fraction part never exceeds 999999.
  return {Value(Vec3{1.5f, 0.0f, -2.25f}), Value(Quat{0.0f, 0.3827f, 0.0f, 0.9239f}),
          Value(Vec3{float(sinceStartUs / 1000000), float(sinceStartUs % 1000000), 0.8f})};
}

/// Bytes of one cat update as the server relays it (a one-entry batch).
size_t CatPayloadBytes() {
  // The pose is run through the real encoder, so the size follows the codec if that changes.
  // RawBots uses it as its packet length, which keeps the load comparable between the two kinds of
  // relay.
  std::vector<uint8_t> entry;
  ByteWriter w(entry);
  w.I32(1001);
  WriteObjectArray(w, CatPose(0));
  return entry.size() + 2;
}

/// When bot `slot` of room `room` first sends, after the start: a room's
/// bots spread evenly over the period, rooms offset by a scrambled phase so
/// that neighbouring rooms do not send together either.
int64_t FirstSendUs(int room, int slot, const BotGroup& g) {
  // The product is meant to wrap in 32 bits. With a period of 100000 and rooms of 8, slots lie
  // 12500 us apart. Room 1 gets phase 35761, so its slot 3 starts at 73261, while slot 7 would
  // reach 123261 and wraps to 23261.
  const uint32_t scramble = uint32_t(room) * 2654435761u;
  const int64_t roomPhase = int64_t(scramble % uint32_t(g.PeriodUs));
  return (roomPhase + int64_t(slot) * g.PeriodUs / g.RoomSize) % g.PeriodUs;
}

// Instants on the MonoUs clock, filled in by WaitStart from the single start value the parent
// sends, so children given the same start and durations share the same window.
struct Window {
  int64_t StartUs = 0;
  int64_t EndUs = 0;    ///< sends stop
  int64_t DrainUs = 0;  ///< receipts stop
};

/// The common part of a bot process: wait for the start, then send on
/// schedule and take receipts until the drain ends.
template <typename Send, typename Pump>
void RunWindow(const BotGroup& g, const Window& w, int bots, Send send, Pump pump, BotReport& rep) {
  std::vector<int64_t> next(static_cast<size_t>(bots));
  for (int i = 0; i < bots; ++i)
    next[size_t(i)] = w.StartUs + FirstSendUs(g.FirstRoom + i / g.RoomSize, i % g.RoomSize, g);
  // What the process itself costs over the window: a bot process starved
  // of its core delays receipts as much as a slow relay does.
  const double cpuAtStart = CpuSecondsOfThisProcess(), waitAtStart = RunWaitSeconds(0);
  bool measured = false;
  for (;;) {
    const int64_t now = MonoUs();
    // Taken once, on the first pass at or after the end of sending, so the drain period does not
    // count towards the cost. The check comes before the break below so that the figures are set
    // even if a late pass has already gone beyond the drain.
    if (!measured && now >= w.EndUs) {
      measured = true;
      rep.CpuSeconds = CpuSecondsOfThisProcess() - cpuAtStart;
      rep.RunWaitSeconds = RunWaitSeconds(0) - waitAtStart;
    }
    if (now >= w.DrainUs) break;
    for (int i = 0; i < bots; ++i) {
      if (now < w.EndUs && now >= next[size_t(i)]) {
        // The stamp is the `now` read at the top of the pass, so time spent on earlier bots in the
        // same pass counts as latency too.
        send(i, now - w.StartUs);
        ++rep.Sent;
        rep.Expected += uint64_t(g.RoomSize - 1);
        // Steps from the scheduled instant, not from `now`, so a late pass does not shift the
        // rhythm. A bot that has fallen behind catches up by one send per pass.
        next[size_t(i)] += g.PeriodUs;
      }
      pump(i);
    }
    // Keeps the loop from burning a whole core. Receipts are only noticed on the next pass, so
    // this sleep also limits how finely latency can be resolved.
    usleep(200);
  }
}

/// Counts one receipt of an update sent `sentSinceStartUs` after the start.
void Take(const Window& w, int64_t sentSinceStartUs, BotReport& rep) {
  const int64_t sentAt = w.StartUs + sentSinceStartUs;
  // Judges by the send instant, not the arrival, so Received covers the same updates as Expected,
  // including those that arrive during the drain.
  if (sentAt < w.StartUs || sentAt >= w.EndUs) return;
  ++rep.Received;
  rep.Latency.Add(MonoUs() - sentAt);
}

// Must run only after setup has succeeded, since the ready byte tells the parent it may choose a
// start. With the default durations, sending stops 4000000 us after the start and receipts stop
// 500000 us later.
bool WaitStart(int in, int out, const BotGroup& g, Window& w) {
  const char ready = 'R';
  if (!WriteAll(out, &ready, 1)) return false;
  int64_t start = 0;
  if (!ReadAll(in, &start, sizeof start, MonoUs() + int64_t((g.SetupSeconds + 60) * 1e6))) return false;
  w.StartUs = start;
  w.EndUs = start + int64_t(g.Seconds * 1e6);
  w.DrainUs = w.EndUs + int64_t(g.DrainSeconds * 1e6);
  return true;
}

// Raises the soft limit to the hard one, which needs no privilege. RawBots opens one ENet host,
// and so one socket, per bot, which can exceed the usual soft limit.
void RaiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// --- Bots on the room server ---------------------------------------------------------

int ServerBots(const BotGroup& g, int in, int out) {
  PinTo(g.Cores);
  RaiseFileLimit();
  BotReport rep;
  const int n = g.Rooms * g.RoomSize;
  std::vector<std::unique_ptr<RoomClient>> clients;
  // Services every client and discards its events. During setup only the connection state matters,
  // and draining keeps old events from piling up before the window.
  auto pumpAll = [&] {
    ClientEvent e;
    for (auto& c : clients) {
      c->Service(0);
      while (c->Poll(e)) {}
    }
  };
  const int64_t setupEnd = MonoUs() + int64_t(g.SetupSeconds * 1e6);
  auto waitFor = [&](auto pred) {
    while (!pred() && MonoUs() < setupEnd) {
      pumpAll();
      usleep(500);
    }
    return pred();
  };
  // Numbers rooms across all bot processes, so groups with separate room ranges never share a
  // room: FirstRoom 10 and r = 2 give "relaybots12".
  auto roomId = [&](int r) { return "relaybots" + std::to_string(g.FirstRoom + r); };
  bool ok = ConnectInWaves(
      n, g.Wave, setupEnd,
      [&](int i) {
        clients.push_back(std::make_unique<RoomClient>());
        // Connections are started in rising order of i, so the client just appended is always
        // clients[i].
        clients.back()->Connect(g.Host, g.Port, "bot" + std::to_string(g.FirstRoom * g.RoomSize + i));
      },
      [&](int i) { return clients[size_t(i)]->IsConnected(); }, [&](int) { pumpAll(); });
  if (ok) {
    // The first bot of each room creates it, and the others join only once every creator is
    // inside; a join sent earlier could arrive before its room exists.
    for (int r = 0; r < g.Rooms; ++r) {
      CreateRoomRequest req;
      req.RoomId = roomId(r);
      req.MaxPlayers = uint8_t(g.RoomSize);
      clients[size_t(r * g.RoomSize)]->CreateRoom(req);
    }
    ok = waitFor([&] {
      for (int r = 0; r < g.Rooms; ++r)
        if (!clients[size_t(r * g.RoomSize)]->InRoom()) return false;
      return true;
    });
  }
  std::vector<int32_t> views(size_t(n), 0);
  if (ok) {
    for (int i = 0; i < n; ++i)
      if (i % g.RoomSize) clients[size_t(i)]->JoinRoom(roomId(i / g.RoomSize));
    ok = waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->InRoom(); }); });
  }
  if (ok) {
    for (int i = 0; i < n; ++i) {
      views[size_t(i)] = clients[size_t(i)]->AllocateViewId();
      clients[size_t(i)]->Instantiate(
          InstantiateRequest{"cu_cat", {}, {}, 0, {views[size_t(i)]}, OwnershipMode::Fixed, {}});
    }
    // Keeps pumping for at least 200 ms so that the burst of instantiations can pass through
    // before this process reports ready.
    for (int k = 0; k < 100; ++k) {
      pumpAll();
      usleep(2000);
    }
  }
  Window w;
  if (!ok || !WaitStart(in, out, g, w)) {
    // On failed setup no ready byte precedes this report. Its first byte is then Ok, which is
    // false, so the parent's WaitReady reads a zero instead of 'R' and gives up at once.
    WriteAll(out, &rep, sizeof rep);
    return 1;
  }
  // Keep the connections alive up to the start.
  while (MonoUs() < w.StartUs) {
    pumpAll();
    usleep(500);
  }
  RunWindow(
      g, w, n,
      [&](int i, int64_t since) {
        clients[size_t(i)]->QueueStream(views[size_t(i)], CatPose(since));
        clients[size_t(i)]->Flush();
      },
      [&](int i) {
        RoomClient& c = *clients[size_t(i)];
        c.Service(0);
        ClientEvent e;
        while (c.Poll(e)) {
          const auto* batch = std::get_if<EvStreamBatch>(&e);
          if (!batch) continue;
          // Reverses CatPose: the third value holds seconds in X and microseconds in Y, so 2 and
          // 345678 become 2345678 again. Entries of another shape are ignored.
          for (const auto& entry : batch->Entries)
            if (entry.Values.size() == 3)
              if (const auto* t = entry.Values[2].TryGet<Vec3>()) Take(w, int64_t(t->X) * 1000000 + int64_t(t->Y), rep);
        }
      },
      rep);
  rep.Ok = true;
  WriteAll(out, &rep, sizeof rep);
  clients.clear();
  return 0;
}

// --- Bots on the raw relay ------------------------------------------------------------

int RawBots(const BotGroup& g, int in, int out) {
  PinTo(g.Cores);
  RaiseFileLimit();
  BotReport rep;
  if (enet_initialize() != 0) return 1;
  const int n = g.Rooms * g.RoomSize;
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, g.Host.c_str());
  addr.port = g.Port;
  std::vector<ENetHost*> hosts(size_t(n), nullptr);
  std::vector<ENetPeer*> peers(size_t(n), nullptr);
  Window w;
  // Stays false until the window is set and the start has come, so that pumping during setup never
  // hands a packet to Take.
  bool measuring = false;
  auto pump = [&](int i) {
    ENetHost* h = hosts[size_t(i)];
    if (!h) return;
    ENetEvent ev;
    while (enet_host_service(h, &ev, 0) > 0) {
      if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
      if (measuring && ev.packet->dataLength >= 8) {
        int64_t since;
        std::memcpy(&since, ev.packet->data, 8);
        Take(w, since, rep);
      }
      enet_packet_destroy(ev.packet);
    }
  };
  const int64_t setupEnd = MonoUs() + int64_t(g.SetupSeconds * 1e6);
  bool ok = ConnectInWaves(
      n, g.Wave, setupEnd,
      [&](int i) {
        // Each bot gets a host of its own with one outgoing peer and two channels, so the relay
        // sees separate connections as it would from separate clients.
        hosts[size_t(i)] = enet_host_create(nullptr, 1, 2, 0, 0);
        // The relay learns the bot's global index (its room) from the connect data.
        if (hosts[size_t(i)])
          peers[size_t(i)] = enet_host_connect(hosts[size_t(i)], &addr, 2, uint32_t(g.FirstRoom * g.RoomSize + i));
      },
      [&](int i) { return peers[size_t(i)] && peers[size_t(i)]->state == ENET_PEER_STATE_CONNECTED; },
      [&](int opened) {
        for (int i = 0; i < opened; ++i) pump(i);
      });
  if (!ok || !WaitStart(in, out, g, w)) {
    WriteAll(out, &rep, sizeof rep);
    return 1;
  }
  while (MonoUs() < w.StartUs) {
    for (int i = 0; i < n; ++i) pump(i);
    usleep(500);
  }
  measuring = true;
  // At least 8 bytes long so that the send instant always fits at the front. It is copied in
  // native byte order, which is enough because sender and receiver run on the same machine.
  std::vector<uint8_t> payload(std::max<size_t>(CatPayloadBytes(), 8), 0x5A);
  RunWindow(
      g, w, n,
      [&](int i, int64_t since) {
        std::memcpy(payload.data(), &since, 8);
        // No flags on channel 1 means unreliable but sequenced: a lost packet is not sent again
        // and shows up as the gap between Expected and Received.
        enet_peer_send(peers[size_t(i)], 1, enet_packet_create(payload.data(), payload.size(), 0));
        // Sends the packet at once; otherwise it would sit queued until this host is next serviced
        // and the delay would count as latency.
        enet_host_flush(hosts[size_t(i)]);
      },
      pump, rep);
  rep.Ok = true;
  WriteAll(out, &rep, sizeof rep);
  for (ENetHost* h : hosts)
    if (h) enet_host_destroy(h);
  enet_deinitialize();
  return 0;
}

// --- The raw relay --------------------------------------------------------------------

int RawRelay(int core, uint16_t port, int maxPeers, int roomSize, double seconds, int in, int out) {
  Pin(core);
  RaiseFileLimit();
  if (enet_initialize() != 0) return 1;
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = port;
  ENetHost* relay = enet_host_create(&addr, size_t(maxPeers), 2, 0, 0);
  // A failed bind, for instance on a port already in use, is reported as 'F', so WaitReady fails
  // straight away instead of waiting for its deadline.
  const char ready = relay ? 'R' : 'F';
  WriteAll(out, &ready, 1);
  if (!relay) return 1;
  std::vector<ENetPeer*> byIndex;
  int64_t startUs = 0, endUs = 0;
  bool started = false;
  double cpuAtStart = 0, waitAtStart = 0;
  RelayUsage usage;
  for (;;) {
    pollfd pfd{in, POLLIN, 0};
    // Polls without waiting, because the loop's only pause is the 1 ms wait in enet_host_service.
    // Input is either the start instant or end of file.
    if (poll(&pfd, 1, 0) > 0) {
      int64_t v = 0;
      if (read(in, &v, sizeof v) != ssize_t(sizeof v)) break;  // the parent closed: stop
      startUs = v;
      endUs = v + int64_t(seconds * 1e6);
    }
    const int64_t now = MonoUs();
    if (startUs && !started && now >= startUs) {
      started = true;
      cpuAtStart = CpuSecondsOfThisProcess();
      waitAtStart = RunWaitSeconds(0);
    }
    // The negative default doubles as the mark for "not reported yet", so exactly one RelayUsage
    // goes up the pipe while the relay keeps forwarding until it is stopped.
    if (endUs && usage.CpuSeconds < 0 && now >= endUs) {
      usage.CpuSeconds = CpuSecondsOfThisProcess() - cpuAtStart;
      const double wait = RunWaitSeconds(0);
      // A failed reading at either end has to give -1, since subtracting two -1 values would look
      // like a genuine wait of zero.
      usage.RunWaitSeconds = wait < 0 || waitAtStart < 0 ? -1 : wait - waitAtStart;
      WriteAll(out, &usage, sizeof usage);
    }
    ENetEvent ev;
    int got = enet_host_service(relay, &ev, 1);
    while (got > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        net::KeepUnreliableTraffic(ev.peer);  // as the room server does
        // Stores the bot's global index directly in the peer's pointer field, so nothing has to be
        // allocated or freed per peer.
        ev.peer->data = reinterpret_cast<void*>(uintptr_t(ev.data));
        // The index comes from the connecting side, so this bound keeps one large value from
        // growing the table without limit.
        if (ev.data < uint32_t(maxPeers) * 2) {
          if (byIndex.size() <= ev.data) byIndex.resize(ev.data + 1, nullptr);
          byIndex[ev.data] = ev.peer;
        }
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        const auto k = uintptr_t(ev.peer->data);
        // Rooms are consecutive runs of indexes. With rooms of 8, index 19 belongs to room 2, and
        // its packet goes to indexes 16 to 23 except 19, skipping slots that are empty.
        const size_t room = k / size_t(roomSize);
        for (size_t j = room * size_t(roomSize); j < (room + 1) * size_t(roomSize); ++j)
          if (j != k && j < byIndex.size() && byIndex[j]) {
            ENetPacket* copy = enet_packet_create(ev.packet->data, ev.packet->dataLength, 0);
            // ENet takes ownership of a packet only when the send succeeds, so a refused copy has
            // to be destroyed here.
            if (enet_peer_send(byIndex[j], 1, copy) != 0) enet_packet_destroy(copy);
          }
        enet_packet_destroy(ev.packet);
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        const auto k = uintptr_t(ev.peer->data);
        // Clears the slot only if it still holds this peer; a newer connection with the same index
        // may have taken it over.
        if (k < byIndex.size() && byIndex[k] == ev.peer) byIndex[k] = nullptr;
      }
      // Takes events that are already queued without waiting again, so a burst is worked off first
      // and the copies then leave together in the flush below.
      got = enet_host_check_events(relay, &ev);
    }
    enet_host_flush(relay);
  }
  enet_host_destroy(relay);
  enet_deinitialize();
  return 0;
}

}  // namespace

Child SpawnBots(const BotGroup& group) {
  return ForkChild([group](int in, int out) {
    // Without this, writing to a pipe the parent has closed would kill the process; now the write
    // fails and WriteAll returns false.
    signal(SIGPIPE, SIG_IGN);
    // A bot process never outlives its phase by much.
    alarm(unsigned(group.SetupSeconds + 60 + group.Seconds + group.DrainSeconds));
    return group.Kind == RelayKind::Server ? ServerBots(group, in, out) : RawBots(group, in, out);
  });
}

Child SpawnRawRelay(int core, uint16_t port, int maxPeers, int roomSize, double seconds) {
  return ForkChild([=](int in, int out) {
    signal(SIGPIPE, SIG_IGN);
    // A backstop for a parent that dies without stopping the relay: the default action of SIGALRM
    // ends the process after ten minutes.
    alarm(600);
    return RawRelay(core, port, maxPeers, roomSize, seconds, in, out);
  });
}

Child SpawnServer(const std::string& binary, int core, uint16_t port, uint16_t adminPort, int maxPeers,
                  const std::vector<std::string>& extraArgs) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    const std::string cores = std::to_string(core), p = std::to_string(port), a = std::to_string(adminPort),
                      peers = std::to_string(maxPeers);
    std::vector<std::string> args = {"taskset",
                                     "-c",
                                     cores,
                                     binary,
                                     "--bind",
                                     "127.0.0.1",
                                     "--port",
                                     p,
                                     "--admin-port",
                                     a,
                                     "--ws-port",
                                     "0",
                                     "--max-peers",
                                     peers,
                                     "--log-level",
                                     "warn",
                                     "--drain-timeout-ms",
                                     "0",
                                     "--max-rooms",
                                     "100000",
                                     "--max-connections-per-address",
                                     peers,
                                     "--max-open-rooms-per-address",
                                     "100000",
                                     "--max-open-rooms-per-connection",
                                     "1000",
                                     "--address-room-creates-per-minute",
                                     "100000",
                                     "--address-room-create-burst",
                                     "100000",
                                     "--room-create-burst",
                                     "1000",
                                     "--hello-timeout-ms",
                                     "60000"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Removes "taskset", "-c" and the core, leaving the server binary as the program to run
    // directly.
    if (core < 0) args.erase(args.begin(), args.begin() + 3);
    std::vector<char*> argv;
    // These pointers refer to the strings inside `args`, so `args` must not change from here on.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    std::perror("exec");
    // Reached only if exec failed. The parent still holds a valid pid and learns of the failure
    // only when the server does not answer.
    _exit(127);
  }
  return Child{pid, -1, -1};
}

std::string ServerMetrics(uint16_t adminPort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  timeval tv{2, 0};
  // Limits each read, not the whole exchange, to two seconds, so a silent endpoint cannot hang the
  // benchmark.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(adminPort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return {};
  }
  // HTTP/1.0 without keep-alive has the server close the connection after its reply, and that
  // close ends the read loop. The response headers stay in the returned text.
  const char req[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  WriteAll(fd, req, sizeof req - 1);
  std::string body;
  char buf[4096];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) break;
    body.append(buf, size_t(got));
  }
  close(fd);
  return body;
}

double MetricValue(const std::string& metrics, const std::string& name) {
  // The newline and the space pin the name to a whole field at the start of a line, so neither a
  // longer name nor a comment line matches. In "\nfoo 12.5" the name "foo" yields 12.5.
  const std::string key = "\n" + name + " ";
  size_t at = metrics.find(key);
  if (at == std::string::npos) return -1;
  return std::strtod(metrics.c_str() + at + key.size(), nullptr);
}

double ServerCpuSeconds(uint16_t adminPort) {
  return MetricValue(ServerMetrics(adminPort), "process_cpu_seconds_total");
}

bool WaitReady(const Child& c, int64_t deadlineUs) {
  char b = 0;
  return c.FromChild >= 0 && ReadAll(c.FromChild, &b, 1, deadlineUs) && b == 'R';
}

void SendStart(const Child& c, int64_t startUs) {
  if (c.ToChild >= 0) WriteAll(c.ToChild, &startUs, sizeof startUs);
}

// Call it after WaitReady, because the ready byte comes first in the same pipe. The bytes fill the
// struct directly, which works because the child is a fork with the same layout; on false, `out`
// may be partly overwritten.
bool ReadBotReport(const Child& c, BotReport& out, int64_t deadlineUs) {
  return c.FromChild >= 0 && ReadAll(c.FromChild, &out, sizeof out, deadlineUs) && out.Ok;
}

RelayUsage ReadRelayUsage(const Child& c, int64_t deadlineUs) {
  RelayUsage u;
  // Returns a fresh value on failure, as a read that was cut short may have left `u` half filled.
  if (c.FromChild < 0 || !ReadAll(c.FromChild, &u, sizeof u, deadlineUs)) return RelayUsage{};
  return u;
}

void StopChild(Child& c, int graceMs) {
  // The pipes are closed before the signal, so a child still blocked on writing its report fails
  // the write instead of waiting for a reader.
  if (c.ToChild >= 0) close(c.ToChild);
  if (c.FromChild >= 0) close(c.FromChild);
  c.ToChild = c.FromChild = -1;
  // Must come before kill: a pid of 0 or -1 would signal a whole group of processes, not one
  // child. As Pid is reset at the end, a second call does nothing.
  if (c.Pid <= 0) return;
  kill(c.Pid, SIGTERM);
  const int64_t deadline = MonoUs() + int64_t(graceMs) * 1000;
  int status = 0;
  while (waitpid(c.Pid, &status, WNOHANG) == 0) {
    if (MonoUs() >= deadline) {
      kill(c.Pid, SIGKILL);
      waitpid(c.Pid, &status, 0);
      break;
    }
    usleep(5000);
  }
  c.Pid = -1;
}

// For "0-2,5" the first round reads 0, sees the dash, reads 2 and adds 0, 1 and 2; the next round
// starts after the comma and adds 5. Reversed ranges and numbers above 1023 are refused, and on
// false `out` may hold the cores read so far.
bool ParseCores(const char* v, std::vector<int>& out) {
  out.clear();
  for (const char* p = v; *p;) {
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p || first < 0 || first > 1023) return false;
    long last = first;
    if (*end == '-') {
      p = end + 1;
      last = std::strtol(p, &end, 10);
      if (end == p || last < first || last > 1023) return false;
    }
    for (long c = first; c <= last; ++c) out.push_back(int(c));
    if (*end != ',' && *end != '\0') return false;
    p = *end == ',' ? end + 1 : end;
  }
  return !out.empty();
}

std::string DefaultServerBinary(const char* argv0) {
  char self[4096] = {};
  // readlink does not terminate the string, so the length it returns is used. The link gives the
  // real location even if the program was started through PATH; argv0 is only the fallback.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
  path = path.substr(0, path.rfind('/'));
  return path + "/../app/zembrolt-server";
}

uint16_t FreePort(bool tcp) {
  int fd = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick a free port, which getsockname then reads back. The socket is
  // closed before returning, so the port is not reserved and should be used soon; 0 means that
  // none was found.
  sa.sin_port = 0;
  uint16_t port = 0;
  socklen_t len = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  close(fd);
  return port;
}

}  // namespace zb::bench
