#include "game/progression/GameSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/platform/Clock.h"
#include "engine/platform/DeviceLanguage.h"
#include "engine/platform/SettingsStore.h"
#include "game/progression/Utility.h"

namespace zb::game {
namespace {

SettingsStore& Store() { return SettingsStore::Main(); }

// One unit in the last place above the float nearest to 0.12: the curve's
// divisor, kept exactly so the level thresholds match stored progress.
constexpr float kLevelCurveDivisor = 0.120000005f;
constexpr float kLevelCurveBase = 75.0f;

// Passes of the level loop done one by one before the rest is done by
// division. Each pass costs at least 75 points, so only absurd gains (from a
// damaged store or a runaway caller) get there; without the bound a gain the
// float cannot subtract from would loop forever.
constexpr int kMaxSequentialLevelUps = 1'000'000;

// Points earned by this process and not yet added to the file (a failed save
// keeps them for the next one).
float g_pendingPoints = 0.0f;

void WarnOnce(bool& warned, std::string_view what) {
  if (warned) return;
  warned = true;
  Log::Warning("Experience: {}", what);
}

}  // namespace

// ---------------------------------------------------------------------------
// GameSettings

int32_t GameSettings::SelectedPetSkin() { return Store().GetInt(InternalPrefSelectedSkin, 0); }
void GameSettings::SetSelectedPetSkin(int32_t index) {
  Store().SetInt(InternalPrefSelectedSkin, index);
  Store().Save();
}

int32_t GameSettings::BestScore(std::string_view mode) {
  return Store().GetInt(std::string(InternalBestScorePrefix) + std::string(mode), 0);
}

bool GameSettings::RecordScore(std::string_view mode, int32_t score) {
  if (score <= BestScore(mode)) return false;
  Store().SetInt(std::string(InternalBestScorePrefix) + std::string(mode), score);
  Store().Save();
  return true;
}

int32_t GameSettings::SelectedPetHat() { return Store().GetInt(InternalPrefSelectedHat, 0); }
void GameSettings::SetSelectedPetHat(int32_t index) {
  Store().SetInt(InternalPrefSelectedHat, index);
  Store().Save();
}

std::string GameSettings::MultiplayerNickname() {
  if (Store().KindOf(InternalPrefMultiplayerNickname) == SettingKind::String)
    return Store().GetString(InternalPrefMultiplayerNickname);
  // Random::Range's upper bound is exclusive: 10000..99999.
  return "Player " + std::to_string(Random::Range(10000, 100000));
}
void GameSettings::SetMultiplayerNickname(std::string_view name) {
  Store().SetString(InternalPrefMultiplayerNickname, name);
  Store().Save();
}

float GameSettings::MusicVolume() { return Store().GetFloat(InternalPrefMusicVol, 1.0f); }
void GameSettings::SetMusicVolume(float volume) {
  Store().SetFloat(InternalPrefMusicVol, volume);
  Store().Save();
}

float GameSettings::SoundVolume() { return Store().GetFloat(InternalPrefSoundVol, 1.0f); }
void GameSettings::SetSoundVolume(float volume) {
  Store().SetFloat(InternalPrefSoundVol, volume);
  Store().Save();
}

bool GameSettings::ControlsCardSeen() { return Store().GetInt(InternalControlsCardSeen, 0) != 0; }
void GameSettings::SetControlsCardSeen() {
  Store().SetInt(InternalControlsCardSeen, 1);
  Store().Save();
}

bool GameSettings::ChatEnabled() { return Store().GetInt(InternalChatEnabled, 0) != 0; }
void GameSettings::SetChatEnabled(bool enabled) {
  Store().SetInt(InternalChatEnabled, enabled ? 1 : 0);
  Store().Save();
}

std::string GameSettings::LanguageCodeFromTag(std::string_view tag) {
  // The primary subtag decides: "de", "de-DE", "de_AT" are all German.
  std::string lang(tag.substr(0, tag.find_first_of("-_.@")));
  for (char& c : lang)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lang == "de") return "de";
  if (lang == "ru") return "ru";
  return "en";
}

std::string GameSettings::LanguageCode() {
  const std::string picked = PickedLanguage();
  for (const std::string& code : Languages())
    if (code == picked) return picked;
  return LanguageCodeFromTag(DeviceLanguage());
}

const std::vector<std::string>& GameSettings::Languages() {
  static const std::vector<std::string> codes{"en", "de", "ru", "ar"};
  return codes;
}

std::string GameSettings::PickedLanguage() {
  if (Store().KindOf(InternalPrefLanguage) != SettingKind::String) return {};
  return Store().GetString(InternalPrefLanguage);
}

void GameSettings::SetPickedLanguage(std::string_view code) {
  Store().SetString(InternalPrefLanguage, code);
  Store().Save();
}

// ---------------------------------------------------------------------------
// Experience

float GameSettings::Experience::PointsForLevel(int32_t level) {
  // The product wraps like the 32-bit multiply it stands for (no UB on overflow).
  const int32_t squared = static_cast<int32_t>(static_cast<uint32_t>(level) * static_cast<uint32_t>(level));
  const float quotient = static_cast<float>(squared) / kLevelCurveDivisor;
  return quotient + kLevelCurveBase;
}

float GameSettings::Experience::RoundToWhole(float value) {
  const double d = static_cast<double>(value);
  if (std::isnan(d)) return 0.0f;
  double r = std::floor(d);
  const double diff = d - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  const int32_t whole = r <= lo   ? std::numeric_limits<int32_t>::min()
                        : r >= hi ? std::numeric_limits<int32_t>::max()
                                  : static_cast<int32_t>(r);
  return static_cast<float>(whole);
}

int32_t GameSettings::Experience::ClampLevel(int32_t level) { return std::clamp(level, 1, kMaxLevel); }

float GameSettings::Experience::ClampPoints(float points) {
  if (std::isnan(points)) return 0.0f;
  const float top = std::nextafter(PointsForLevel(kMaxLevel), 0.0f);
  return std::clamp(points, -top, top);
}

GameSettings::Experience::LevelState GameSettings::Experience::Recalculate(LevelState start) {
  LevelState s{ClampLevel(start.level), ClampPoints(start.points)};
  const float threshold = PointsForLevel(s.level);  // positive on the whole clamped range
  int passes = 0;
  while (s.points >= threshold && s.level < kMaxLevel) {
    const float next = s.points - threshold;
    if (next == s.points || ++passes > kMaxSequentialLevelUps) {
      // Too many levels at once to take one by one: take the rest by division.
      const double levels = std::floor(double(s.points) / double(threshold));
      const double taken = std::min(levels, double(kMaxLevel) - double(s.level));
      s.level = static_cast<int32_t>(double(s.level) + taken);
      s.points = static_cast<float>(double(s.points) - taken * double(threshold));
      if (taken == levels) s.points = std::clamp(s.points, 0.0f, std::nextafter(threshold, 0.0f));
      break;
    }
    s.points = next;
    ++s.level;
  }
  return s;
}

float GameSettings::Experience::CurrentPoints() {
  const float stored = Store().GetFloat(InternalExperiencePoints, 0.0f);
  const float points = ClampPoints(stored);
  static bool warned = false;
  if (std::isnan(stored))
    WarnOnce(warned, "stored points are not a number; read as 0.");
  else if (points != stored)
    WarnOnce(warned, fmt::format("stored points {} are outside the level curve; read as {}.", stored, points));
  return points;
}

int32_t GameSettings::Experience::CurrentLevelRaw() {
  const int32_t stored = Store().GetInt(InternalExperienceLevel, 1);
  const int32_t level = ClampLevel(stored);
  static bool warned = false;
  if (level != stored)
    WarnOnce(warned, fmt::format("stored level {} is outside 1..{}; read as {}.", stored, kMaxLevel, level));
  return level;
}
int32_t GameSettings::Experience::CurrentLevelBoosted() {
  // Wraps like the 32-bit sum it stands for rather than overflowing.
  return static_cast<int32_t>(static_cast<uint32_t>(CurrentLevelRaw()) + static_cast<uint32_t>(Boost::LevelBoost()));
}
float GameSettings::Experience::CurrentPointsRounded() { return RoundToWhole(CurrentPoints()); }
float GameSettings::Experience::PointsInThisLevel() { return PointsForLevel(CurrentLevelRaw()); }
float GameSettings::Experience::PointsInThisLevelRounded() { return RoundToWhole(PointsInThisLevel()); }
float GameSettings::Experience::Progress() { return CurrentPoints() / PointsInThisLevel(); }

void GameSettings::Experience::EarnPoints(float points) {
  g_pendingPoints += points;
  RecalculateLevel();
}

namespace {

// Adds the pending points to what is stored, in one transaction (see
// RecalculateLevel). True when nothing is left pending.
bool StorePendingPoints(SettingsStore::IfCheckpointing ifCheckpointing);

// Before the main store goes: what an update skipped or failed to store.
void FlushPendingPoints() {
  if (g_pendingPoints != 0.0f) StorePendingPoints(SettingsStore::IfCheckpointing::Wait);
}

bool StorePendingPoints(SettingsStore::IfCheckpointing ifCheckpointing) {
  using Experience = GameSettings::Experience;
  bool leftAlone = false;
  const bool saved = Store().Update(
      {Experience::InternalExperiencePoints, Experience::InternalExperienceLevel},
      [&] {
        SettingsStore& store = Store();
        auto wrongKind = [&](std::string_view key, SettingKind kind) {
          return store.IsUnreadable(key) || (store.Has(key) && store.KindOf(key) != kind);
        };
        if (wrongKind(Experience::InternalExperiencePoints, SettingKind::Float) ||
            wrongKind(Experience::InternalExperienceLevel, SettingKind::Int)) {
          leftAlone = true;  // kept for whoever can read it; nothing of this run is stored over it
          return;
        }
        const Experience::LevelState s =
            Experience::Recalculate({Experience::CurrentLevelRaw(), Experience::CurrentPoints() + g_pendingPoints});
        store.SetFloat(Experience::InternalExperiencePoints, s.points);
        store.SetInt(Experience::InternalExperienceLevel, s.level);
      },
      ifCheckpointing);
  if (leftAlone) {
    static bool warned = false;
    WarnOnce(warned, fmt::format("the stored \"{}\" or \"{}\" row is of another kind; it is left as it is and "
                                 "points earned now are not stored.",
                                 Experience::InternalExperiencePoints, Experience::InternalExperienceLevel));
  }
  if (saved) {
    g_pendingPoints = 0.0f;
  } else {
    // Kept for the next save; and stored before this store goes, should the
    // process end before another one.
    SettingsStore::AddMainFlush(&FlushPendingPoints);
  }
  return saved;
}

}  // namespace

void GameSettings::Experience::RecalculateLevel() {
  // Read, add and write in one transaction: another copy of the game on the
  // same data folder may have stored progress since, and both count. Called
  // every frame, so it never waits for the store's checkpoint: a skipped
  // save keeps the points for the next frame.
  StorePendingPoints(SettingsStore::IfCheckpointing::Skip);
  OnChange.Invoke();
}

// ---------------------------------------------------------------------------
// Session

int64_t GameSettings::Session::NowTicks() { return Clock::NowTicks(); }

int64_t GameSettings::Session::LastLoginTicks() {
  if (!Store().Has(InternalLastLogin)) return NowTicks();
  const std::string text = Store().GetString(InternalLastLogin);
  int64_t ticks = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, ticks);
  if (ec == std::errc() && ptr == end && !text.empty()) return ticks;
  // The game writes only decimal integers here; anything else counts as no
  // record, so no offline time is paid out for it.
  static bool warned = false;
  if (!warned)
    Log::Warning("Stored \"{}\" is not a tick count (\"{}\"); treating it as absent.", InternalLastLogin, text);
  warned = true;
  return NowTicks();
}

void GameSettings::Session::SetLastLoginTicks(int64_t ticks) {
  Store().SetString(InternalLastLogin, std::to_string(ticks));
  Store().Save();
}

int64_t GameSettings::Session::OfflineTicks() {
  const int64_t now = NowTicks();  // taken first, so a missing record gives 0 or just below
  return static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(LastLoginTicks()));
}

float GameSettings::Session::OfflineSeconds() { return Utility::TicksToSeconds(OfflineTicks()); }

void GameSettings::Session::SaveLastLogin() { SetLastLoginTicks(NowTicks()); }

}  // namespace zb::game
