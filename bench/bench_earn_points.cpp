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
// Each checkpoint round ends with a quiet moment of a few milliseconds in
// which the worker starts the log over; a call that falls into it is skipped
// (its points kept for the next call, as a frame's are). Skipped calls are
// counted and the figures of the calls that did write are printed apart.
//
//   bench_earn_points [calls] [data-dir] [gap-ms] [frame-us]
//   calls: default 50000 (bounded to 1..1,000,000); data-dir: default a fresh temp folder ("" for it);
//   gap-ms: a pause after each checkpoint request (default 0, at most 100);
//   frame-us: a pause after every call, a frame's worth of other work (default 0: back to
//   back, at most 100000). Back to back, many calls fall into each quiet moment; at a
//   frame rate, almost none do.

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
  const long frameUs = argc > 4 ? std::clamp(std::strtol(argv[4], nullptr, 10), 0L, 100000L) : 0L;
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
  std::vector<double> blockedUs, wroteUs;
  wroteUs.reserve(static_cast<size_t>(calls));
  long skipped = 0;
  zb::SettingsStore& store = zb::SettingsStore::Main();
  for (long i = 0; i < calls; ++i) {
    if (i % 1000 == 999) {
      store.RequestCheckpoint();
      if (gapMs > 0) usleep(useconds_t(gapMs * 1000));
      std::error_code ec;
      const auto walBytes = std::filesystem::file_size(dir / "settings.db-wal", ec);
      if (!ec) largestWal = std::max<uintmax_t>(largestWal, walBytes);
    }
    if (frameUs > 0) usleep(useconds_t(frameUs));
    const int levelBefore = Experience::CurrentLevelRaw();
    const float pointsBefore = Experience::CurrentPoints();
    const auto sw0 = switches();
    const double c0 = threadCpuUs();
    const auto t0 = Clock::now();
    Experience::EarnPoints(frameSeconds);
    const auto t1 = Clock::now();
    const double c1 = threadCpuUs();
    const auto sw1 = switches();
    us[size_t(i)] = std::chrono::duration<double, std::micro>(t1 - t0).count();
    // A call that stored something moved the level or the points.
    if (Experience::CurrentLevelRaw() == levelBefore && Experience::CurrentPoints() == pointsBefore)
      ++skipped;
    else
      wroteUs.push_back(us[size_t(i)]);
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
  auto wrotePct = percentiles(wroteUs);
  double sum = 0;
  for (double v : us) sum += v;

  std::printf(
      "EarnPoints (read-add-write of 2 keys per call, WAL, synchronous=NORMAL), %ld calls, %ld ms pause after each "
      "checkpoint request, %ld us between calls\n",
      calls, gapMs, frameUs);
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
  std::printf(
      "  %ld calls skipped during the worker's quiet moment (points kept for the next call); the %zu that "
      "wrote: median %.1f us   p99 %.1f us   p99.9 %.1f us   max %.1f us\n",
      skipped, wroteUs.size(), wrotePct(0.5), wrotePct(0.99), wrotePct(0.999), wrotePct(1.0));
  std::printf(
      "  p99.9 target < 100 us: %s (all calls), %s (calls that wrote);  checkpoints done by the worker: %llu, "
      "log started over by the worker: %llu\n",
      pct(0.999) < 100.0 ? "met" : "NOT met", wrotePct(0.999) < 100.0 ? "met" : "NOT met",
      (unsigned long long)store.CheckpointsDone(), (unsigned long long)store.LogRestarts());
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
