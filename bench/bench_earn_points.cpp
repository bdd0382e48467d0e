// Cost of one Experience::EarnPoints call (a read-add-write transaction of
// two keys, as the game manager does every frame) on a real settings file.
// Prints the median, p99, p99.9 and worst call. Checkpoints run on the
// store's worker thread; one is asked for every 1000 calls (as scene loads
// and pauses do) so the saves overlap them.
//
//   bench_earn_points [calls] [data-dir]
//   calls: default 50000 (bounded to 1..1,000,000); data-dir: default a fresh temp folder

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
  if (argc > 2) {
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

  std::vector<double> us(static_cast<size_t>(calls));
  zb::SettingsStore& store = zb::SettingsStore::Main();
  for (long i = 0; i < calls; ++i) {
    if (i % 1000 == 999) store.RequestCheckpoint();
    const auto t0 = Clock::now();
    Experience::EarnPoints(frameSeconds);
    const auto t1 = Clock::now();
    us[size_t(i)] = std::chrono::duration<double, std::micro>(t1 - t0).count();
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5))]; };
  double sum = 0;
  for (double v : us) sum += v;

  std::printf("EarnPoints (read-add-write of 2 keys per call, WAL, synchronous=NORMAL), %ld calls\n", calls);
  std::printf("  median %.1f us   p90 %.1f us   p99 %.1f us   p99.9 %.1f us   max %.1f us   mean %.1f us\n", pct(0.5),
              pct(0.9), pct(0.99), pct(0.999), sorted.back(), sum / double(calls));
  std::printf("  p99.9 target < 100 us: %s;  checkpoints done by the worker: %llu\n",
              pct(0.999) < 100.0 ? "met" : "NOT met", (unsigned long long)store.CheckpointsDone());
  std::printf("  share of a 33.3 ms frame at the median: %.3f %%\n", pct(0.5) / 33333.3 * 100.0);
  std::printf("  ended at level %d with %.2f points\n", Experience::CurrentLevelRaw(), Experience::CurrentPoints());

  zb::SettingsStore::SetMain(nullptr);
  if (ownDir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return 0;
}
