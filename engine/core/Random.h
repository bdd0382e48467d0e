#pragma once
// Seedable random numbers. One shared stream for gameplay; seeding it makes a
// headless run repeat exactly.

#include <cstdint>
#include <random>

namespace zb {

class Random {
 public:
  static void Seed(uint64_t seed);
  /// Uniform float in [min, max] (inclusive, as designers expect).
  static float Range(float min, float max);
  /// Uniform integer in [min, max) — max exclusive; returns min when max <= min.
  static int Range(int min, int max);
  /// Uniform in [0, 1].
  static float Value();
  static std::mt19937_64& Engine();
};

}  // namespace zb
