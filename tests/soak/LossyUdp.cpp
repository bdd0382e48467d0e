// A bad network for one process, loaded with LD_PRELOAD: it sits between
// ENet and the UDP socket (recvmsg/sendmsg) and
//   ZB_LOSS_RECV=F     drops that fraction of incoming datagrams,
//   ZB_FAIL_SEND=F     fails that fraction of sends with EPERM (as a packet
//                      filter does), sending nothing,
//   ZB_BLACKOUT_AT_MS=T / ZB_BLACKOUT_MS=D  from T ms after the process's
//                      first datagram, for D ms, drops everything in both
//                      directions (timed from the first datagram, not from
//                      start, so a slow start on a busy machine cannot let the
//                      whole blackout pass before the game has networked),
//   ZB_BLACKOUT_FILE=P drops everything in both directions while the file P
//                      exists (a test cuts and restores the link when it wants),
//   ZB_LOSS_SEED=N     makes the choices repeatable,
//   ZB_LOSS_REPORT=1   prints what it dropped and failed to stderr at exit,
//                      so a test can tell the loss really happened.
// Only datagram sockets are touched; everything else passes as it is.
// Linked into a test binary instead, LossyUdp.h sets the same from code.

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

#include "LossyUdp.h"

namespace {

struct Settings {
  std::atomic<double> LossRecv{0};
  std::atomic<double> FailSend{0};
  std::atomic<int64_t> BlackoutAtMs{-1};
  std::atomic<int64_t> BlackoutMs{0};
  /// ZB_BLACKOUT_AT_MS, waiting for the first datagram to be anchored on.
  std::atomic<int64_t> BlackoutAfterFirstMs{-1};
  std::atomic<uint64_t> Dropped{0};
  std::atomic<uint64_t> Failed{0};
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::mt19937_64 Rng;
  std::mutex Lock;
  std::string BlackoutFile;
  std::atomic<int64_t> FileCheckedAtMs{-1000};
  std::atomic<bool> FileExists{false};

  Settings() {
    auto num = [](const char* name, double fallback) {
      const char* v = std::getenv(name);
      return v ? std::atof(v) : fallback;
    };
    LossRecv = num("ZB_LOSS_RECV", 0);
    FailSend = num("ZB_FAIL_SEND", 0);
    BlackoutAfterFirstMs = int64_t(num("ZB_BLACKOUT_AT_MS", -1));
    BlackoutMs = int64_t(num("ZB_BLACKOUT_MS", 0));
    Rng.seed(uint64_t(num("ZB_LOSS_SEED", 1)));
    if (const char* f = std::getenv("ZB_BLACKOUT_FILE")) BlackoutFile = f;
  }
  int64_t NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
  }
  /// Called for every datagram: the first one starts the blackout's clock.
  void SawDatagram() {
    const int64_t after = BlackoutAfterFirstMs.exchange(-1);
    if (after >= 0) BlackoutAtMs = NowMs() + after;
  }
  bool InBlackout() {
    const int64_t ms = NowMs();
    if (!BlackoutFile.empty()) {
      // One look at the file every 20 ms is soon enough, and keeps a stat
      // call off every datagram.
      if (ms - FileCheckedAtMs >= 20) {
        struct stat st;
        FileExists = ::stat(BlackoutFile.c_str(), &st) == 0;
        FileCheckedAtMs = ms;
      }
      if (FileExists) return true;
    }
    const int64_t at = BlackoutAtMs;
    if (at < 0) return false;
    return ms >= at && ms < at + BlackoutMs;
  }
  bool Chance(double p) {
    if (p <= 0) return false;
    std::lock_guard<std::mutex> g(Lock);
    return std::uniform_real_distribution<double>(0, 1)(Rng) < p;
  }
};

Settings& S() {
  static Settings s;
  return s;
}

struct ExitReport {
  ~ExitReport() {
    const char* v = std::getenv("ZB_LOSS_REPORT");
    if (v && v[0] == '1')
      std::fprintf(stderr, "lossy-udp: %llu datagrams dropped, %llu sends failed\n",
                   static_cast<unsigned long long>(S().Dropped.load()),
                   static_cast<unsigned long long>(S().Failed.load()));
  }
} g_exitReport;

bool IsDatagram(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
}

using RecvMsg = ssize_t (*)(int, struct msghdr*, int);
using SendMsg = ssize_t (*)(int, const struct msghdr*, int);

}  // namespace

extern "C" ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
  static const auto real = reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg"));
  for (;;) {
    const ssize_t n = real(fd, msg, flags);
    if (n < 0 || !IsDatagram(fd)) return n;
    S().SawDatagram();
    if (!S().InBlackout() && !S().Chance(S().LossRecv)) return n;
    ++S().Dropped;
    // Lost on the way: try the next one, or tell ENet there is none.
    if (flags & MSG_PEEK) return n;
  }
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
  static const auto real = reinterpret_cast<SendMsg>(dlsym(RTLD_NEXT, "sendmsg"));
  if (!IsDatagram(fd)) return real(fd, msg, flags);
  S().SawDatagram();
  if (S().InBlackout()) {
    // Sent, and lost on the way: it counts as dropped like one lost on
    // arrival, or a peer that only sends during the cut reports no loss.
    ++S().Dropped;
    ssize_t total = 0;
    for (std::size_t i = 0; i < msg->msg_iovlen; ++i) total += ssize_t(msg->msg_iov[i].iov_len);
    return total;
  }
  if (S().Chance(S().FailSend)) {
    ++S().Failed;
    errno = EPERM;
    return -1;
  }
  return real(fd, msg, flags);
}

namespace zb::soak {

void SetLoss(double lossRecv, double failSend) {
  S().LossRecv = lossRecv;
  S().FailSend = failSend;
}

void StartBlackout(uint32_t ms) {
  S().BlackoutMs = int64_t(ms);
  S().BlackoutAtMs = S().NowMs();
}

bool InBlackout() { return S().InBlackout(); }
uint64_t DroppedDatagrams() { return S().Dropped; }
uint64_t FailedSends() { return S().Failed; }

}  // namespace zb::soak
