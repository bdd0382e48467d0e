#pragma once
// Seedable random numbers. One shared stream for gameplay; seeding it makes a
// headless run repeat exactly, on every platform: the engines are the
// standard's (fully specified), the distributions below are our own, because
// each standard library maps an engine's numbers to a range differently.

#include <cstdint>
#include <random>

namespace zb {

/// Uniform integer in [0, n) (0 when n is 0), by rejection: no modulo bias,
/// and the same numbers from the same engine on every standard library.
template <class Engine>
uint64_t UniformBelow(Engine& engine, uint64_t n) {
  static_assert(Engine::min() == 0, "needs an engine that starts at 0");
  if (n <= 1) return 0;
  constexpr uint64_t kMax = static_cast<uint64_t>(Engine::max());
  static_assert(kMax == 0xffffffffu || kMax == ~uint64_t(0), "needs a 32- or 64-bit engine");
  // The largest multiple of n the engine can produce; draws above it are redrawn.
  const uint64_t limit = kMax - (kMax % n + 1) % n;
  uint64_t x;
  do {
    x = static_cast<uint64_t>(engine());
  } while (x > limit && n - 1 <= kMax);
  return x % n;
}

/// Uniform float in [0, 1], inclusive, from the engine's top 24 bits.
template <class Engine>
float UniformUnit(Engine& engine) {
  constexpr uint64_t kMax = static_cast<uint64_t>(Engine::max());
  constexpr int kBits = kMax == ~uint64_t(0) ? 64 : 32;
  const uint64_t top = static_cast<uint64_t>(engine()) >> (kBits - 24);
  return static_cast<float>(top) / static_cast<float>((1u << 24) - 1);
}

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
