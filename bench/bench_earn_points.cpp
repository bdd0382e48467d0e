// Cost of one Experience::EarnPoints call (a read-add-write transaction of
// two keys, as the game manager does every frame) on a real settings file.
// Prints the median, p99, p99.9 and worst call. Checkpoints run on the
// store's worker thread; one is asked for every 1000 calls (as scene loads
// and pauses do) so the saves overlap them.
//
// On a busy machine the wall-clock tail is mostly the thread waiting for a
// core, not the save. So each call is also timed in CPU time of the calling
// thread, and the calls during which the thread was preempted (an
// involuntary context switch) are counted apart: the tail of the others is
// what the save itself costs, disk waits included.
//
//   bench_earn_points [calls] [data-dir] [gap-ms]
//   calls: default 50000 (bounded to 1..1,000,000); data-dir: default a fresh temp folder ("" for it);
//   gap-ms: a pause after each checkpoint request (default 0, at most 100). The calls
//   come back to back, so the worker's checkpoint never catches up with the writer and
//   the write-ahead log never starts over (it grows to hundreds of MB); in the game a
//   save comes once a frame and the log starts over after each checkpoint. A gap of
//   about a frame (30) gives the worker that time, as play does.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/SettingsStore.h"
#include "game/progression/GameSettings.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
  calls = std::clamp(calls, 1L, 1'000'000L);

  std::filesystem::path dir;
  bool ownDir = false;
  const long gapMs = argc > 3 ? std::clamp(std::strtol(argv[3], nullptr, 10), 0L, 100L) : 0L;
  if (argc > 2 && argv[2][0] != '\0') {
    dir = argv[2];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zb-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
    ownDir = true;
  }
  auto opened = zb::SettingsStore::Open(dir / "settings.db");
  if (!opened.Ok()) {
    std::fprintf(stderr, "settings store: %s\n", opened.error.c_str());
    return 1;
  }
  zb::SettingsStore::SetMain(std::move(opened.store));
  using Experience = zb::game::GameSettings::Experience;

  // One frame of play at 30 fps; a few warm-up calls first.
  const float frameSeconds = 1.0f / 30.0f;
  for (int i = 0; i < 50; ++i) Experience::EarnPoints(frameSeconds);

  auto threadCpuUs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
  };
  // Involuntary switches (preempted) and voluntary ones (blocked in the kernel).
  auto switches = [] {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return std::pair{ru.ru_nivcsw, ru.ru_nvcsw};
  };
  std::vector<double> us(static_cast<size_t>(calls)), cpuUs(static_cast<size_t>(calls)), unpreemptedUs;
  unpreemptedUs.reserve(static_cast<size_t>(calls));
  long preempted = 0, blocked = 0;
  uintmax_t largestWal = 0;
  std::vector<double> blockedUs;
  zb::SettingsStore& store = zb::SettingsStore::Main();
  for (long i = 0; i < calls; ++i) {
    if (i % 1000 == 999) {
      store.RequestCheckpoint();
      if (gapMs > 0) usleep(useconds_t(gapMs * 1000));
      std::error_code ec;
      const auto walBytes = std::filesystem::file_size(dir / "settings.db-wal", ec);
      if (!ec) largestWal = std::max<uintmax_t>(largestWal, walBytes);
    }
    const auto sw0 = switches();
    const double c0 = threadCpuUs();
    const auto t0 = Clock::now();
    Experience::EarnPoints(frameSeconds);
    const auto t1 = Clock::now();
    const double c1 = threadCpuUs();
    const auto sw1 = switches();
    us[size_t(i)] = std::chrono::duration<double, std::micro>(t1 - t0).count();
    cpuUs[size_t(i)] = c1 - c0;
    if (sw1.first != sw0.first) {
      ++preempted;
    } else if (sw1.second != sw0.second) {
      ++blocked;
      blockedUs.push_back(us[size_t(i)]);
    } else {
      unpreemptedUs.push_back(us[size_t(i)]);
    }
  }
  auto percentiles = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return
        [v](double p) { return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))]; };
  };
  auto pct = percentiles(us);
  auto cpuPct = percentiles(cpuUs);
  auto calmPct = percentiles(unpreemptedUs);
  auto blockedPct = percentiles(blockedUs);
  double sum = 0;
  for (double v : us) sum += v;

  std::printf(
      "EarnPoints (read-add-write of 2 keys per call, WAL, synchronous=NORMAL), %ld calls, %ld ms pause after each "
      "checkpoint request\n",
      calls, gapMs);
  std::printf("  median %.1f us   p90 %.1f us   p99 %.1f us   p99.9 %.1f us   max %.1f us   mean %.1f us\n", pct(0.5),
              pct(0.9), pct(0.99), pct(0.999), pct(1.0), sum / double(calls));
  std::printf("  thread CPU time: median %.1f us   p99 %.1f us   p99.9 %.1f us   max %.1f us\n", cpuPct(0.5),
              cpuPct(0.99), cpuPct(0.999), cpuPct(1.0));
  std::printf(
      "  %ld calls preempted (involuntary switch); %ld blocked in the kernel (voluntary switch): median %.1f us"
      "   max %.1f us\n",
      preempted, blocked, blockedPct(0.5), blockedPct(1.0));
  std::printf("  the other %zu calls: p99 %.1f us   p99.9 %.1f us   max %.1f us\n", unpreemptedUs.size(), calmPct(0.99),
              calmPct(0.999), calmPct(1.0));
  std::printf("  p99.9 target < 100 us: %s;  checkpoints done by the worker: %llu\n",
              pct(0.999) < 100.0 ? "met" : "NOT met", (unsigned long long)store.CheckpointsDone());
  std::printf("  largest write-ahead log seen: %.1f MB\n", double(largestWal) / 1e6);
  std::printf("  share of a 33.3 ms frame at the median: %.3f %%\n", pct(0.5) / 33333.3 * 100.0);
  std::printf("  ended at level %d with %.2f points\n", Experience::CurrentLevelRaw(), Experience::CurrentPoints());

  zb::SettingsStore::SetMain(nullptr);
  if (ownDir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
