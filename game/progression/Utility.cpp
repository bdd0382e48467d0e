#include "game/progression/Utility.h"

#include <cmath>
#include <limits>

#include "engine/platform/Culture.h"

#include "game/localisation/Loc.h"
namespace zb::game {
namespace {

// float → int32 the way a truncating cast does for in-range values, without
// undefined behaviour outside the range (saturates; NaN gives 0).
int32_t SaturatingToInt(float f) {
  if (std::isnan(f)) return 0;
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

int64_t WrappingMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Single-precision sine and power computed through double, rounded once.
float SinF(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float PowF(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }

constexpr float kPi = 3.14159274f;  // π as the nearest float

}  // namespace

float Utility::TicksToSeconds(int64_t ticks) { return static_cast<float>(ticks / kTicksPerSecond); }

std::string Utility::FormatTicksAsStr(int64_t ticks) {
  // Components of the duration; for a negative duration every one is <= 0.
  const int64_t days = ticks / kTicksPerDay;
  const int64_t hours = (ticks / kTicksPerHour) % 24;
  const int64_t minutes = (ticks / kTicksPerMinute) % 60;
  const int64_t seconds = (ticks / kTicksPerSecond) % 60;

  std::string text;
  if (days >= 1) text += Loc::Format("time.days", {Culture::FormatInt(days)}) + " ";
  if (hours >= 1) text += Loc::Format("time.hours", {Culture::FormatInt(hours)}) + " ";
  if (minutes >= 1) text += Loc::Format("time.minutes", {Culture::FormatInt(minutes)}) + " ";
  if ((days <= 0 && hours <= 0 && seconds > 0) || text.empty())
    text += Loc::Format("time.seconds", {Culture::FormatInt(seconds)});
  return text;
}

std::string Utility::FormatSecondsAsMinSecStr(float timer) {
  const int32_t minutes = SaturatingToInt(std::floor(timer / 60.0f));
  const float wholeMinutes = static_cast<float>(int64_t(minutes) * 60);
  const int32_t seconds = SaturatingToInt(std::floor(timer - wholeMinutes));
  // "{0:0}:{1:00}"
  return Culture::FormatInt(minutes) + ":" + Culture::FormatIntPadded(seconds, 2);
}

int64_t Utility::SecondsToTicks(int64_t seconds) { return WrappingMul(seconds, kTicksPerSecond); }
int64_t Utility::MinutesToTicks(int64_t minutes) { return WrappingMul(minutes, kTicksPerMinute); }
int64_t Utility::HoursToTicks(int64_t hours) { return WrappingMul(hours, kTicksPerHour); }
int64_t Utility::DaysToTicks(int64_t days) { return WrappingMul(days, kTicksPerDay); }

float Utility::SpringFactor(float time) {
  // Clamp written out so NaN passes through as it would a plain comparison.
  float t = time;
  if (t < 0.0f)
    t = 0.0f;
  else if (t > 1.0f)
    t = 1.0f;
  const float inv = 1.0f - t;
  return (SinF(t * kPi * (0.2f + 2.5f * t * t * t)) * PowF(inv, 2.2f) + t) * (1.0f + 1.2f * inv);
}

float Utility::SimpleSpring(float from, float to, float time) { return from + (to - from) * SpringFactor(time); }

Vector3 Utility::SimpleSpringVector3(const Vector3& from, const Vector3& to, float time) {
  const float v = SpringFactor(time);
  return {from.x + (to.x - from.x) * v, from.y + (to.y - from.y) * v, from.z + (to.z - from.z) * v};
}

}  // namespace zb::game
