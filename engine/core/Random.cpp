#include "engine/core/Random.h"

namespace zb {
namespace {
std::mt19937_64 g_engine{0x5eed2026ULL};
}

void Random::Seed(uint64_t seed) { g_engine.seed(seed); }
std::mt19937_64& Random::Engine() { return g_engine; }

float Random::Value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(g_engine); }

float Random::Range(float min, float max) {
  if (max <= min) return min;
  return min + (max - min) * std::uniform_real_distribution<float>(0.0f, 1.0f)(g_engine);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(g_engine);
}

}  // namespace zb
