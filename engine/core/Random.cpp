/*
 * Draws from one shared engine with a fixed initial seed, so results depend on call order.
 */
#include "engine/core/Random.h"

namespace zb {
namespace {
std::mt19937_64 g_engine{0x5eed2026ULL};
}

void Random::Seed(uint64_t seed) { g_engine.seed(seed); }
std::mt19937_64& Random::Engine() { return g_engine; }

float Random::Value() { return UniformUnit(g_engine); }

float Random::Range(float min, float max) {
  // An empty range consumes no draw.
  if (max <= min) return min;
  return min + (max - min) * UniformUnit(g_engine);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  // Widened first, since INT_MAX - INT_MIN overflows int.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - static_cast<int64_t>(min));
  return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(UniformBelow(g_engine, span)));
}

}  // namespace zb
