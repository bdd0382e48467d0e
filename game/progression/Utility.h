#pragma once
// Static helpers: time spans in ticks (100 ns) and their texts, and the
// spring easing used by camera shake and UI pops.

#include <cstdint>
#include <string>

#include "engine/core/Math.h"

namespace zb::game {

class Utility {
 public:
  Utility() = delete;

  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
  static constexpr int64_t kTicksPerHour = 60 * kTicksPerMinute;
  static constexpr int64_t kTicksPerDay = 24 * kTicksPerHour;

  /// Whole seconds of `ticks`, truncated toward zero (19,999,999 → 1; -15,000,000 → -1).
  static float TicksToSeconds(int64_t ticks);
  /// "1d 2h 3m ", "5m 7s", "45s", "0s", "-5s": days, hours and minutes when
  /// at least 1, each followed by a blank; seconds only below an hour when
  /// not 0, or when nothing else was written.
  static std::string FormatTicksAsStr(int64_t ticks);
  /// "m:ss" of a timer in seconds, seconds cut (not rounded): 125.7 → "2:05".
  static std::string FormatSecondsAsMinSecStr(float timer);

  /// Unit conversions to ticks (wrap on overflow like 64-bit integer products).
  static int64_t SecondsToTicks(int64_t seconds);
  static int64_t MinutesToTicks(int64_t minutes);
  static int64_t HoursToTicks(int64_t hours);
  static int64_t DaysToTicks(int64_t days);

  /// Eases from `from` to `to` over time 0..1 (clamped), overshooting and
  /// settling: 0 gives `from`, 1 gives `to`.
  static float SimpleSpring(float from, float to, float time);
  /// SimpleSpring on each component, with one easing factor for all three.
  static Vector3 SimpleSpringVector3(const Vector3& from, const Vector3& to, float time);
  /// The easing factor v(t) behind both springs (t is clamped to 0..1 first).
  static float SpringFactor(float time);

  // --- Rooms (game/multiplayer/UtilityRooms.cpp) --------------------------------

  /// Asks the networking client to create a room with the game's custom
  /// properties "name", "map", "mode", "pw" (all listed in the lobby), no
  /// room id (the server assigns one), `playerCount` as the one-byte maximum.
  /// The answer arrives as the created / joined / failed callbacks.
  static void HostGame(const std::string& roomName, int map, int mode, int playerCount, bool visible,
                       const std::string& password);
  /// "" for an empty text; else the MD5 of its UTF-8 bytes as 32 uppercase hex digits.
  static std::string GetMD5Hash(const std::string& textToHash);
};

}  // namespace zb::game
