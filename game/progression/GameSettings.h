#pragma once
// Typed access to everything the game keeps between runs (skin, hat,
// nickname, volumes, chat switch, experience and level, last login), plus the
// run-only human count and the device-language code.
//
// Nothing is cached: every getter reads the main settings store and every
// setter writes it and saves at once, so a value that was set survives the
// process being killed right afterwards. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Delegate.h"

namespace zb::game {

class GameSettings {
 public:
  GameSettings() = delete;

  // Stored keys: the persisted progress of a player. Do not rename.
  static constexpr std::string_view InternalPrefSelectedSkin = "SelSkin";
  static constexpr std::string_view InternalPrefSelectedHat = "SelHat";
  static constexpr std::string_view InternalPrefMultiplayerNickname = "MPNickname";
  static constexpr std::string_view InternalPrefMusicVol = "MusicVol";
  static constexpr std::string_view InternalPrefSoundVol = "SoundVol";
  static constexpr std::string_view InternalChatEnabled = "ChatEnabled";
  /// The language the player picked in the settings ("" or absent: the device's).
  static constexpr std::string_view InternalPrefLanguage = "Language";
  /// Best score of a mode is stored under this prefix plus the mode's name ("BestTime").
  static constexpr std::string_view InternalBestScorePrefix = "Best";
  /// 1 once the first-start controls card was put away (never shown again).
  static constexpr std::string_view InternalControlsCardSeen = "ControlsCardSeen";

  /// The best score stored for the mode named `mode` (0 when none).
  static int32_t BestScore(std::string_view mode);
  /// Stores `score` as the mode's best when it beats it; true when it did.
  static bool RecordScore(std::string_view mode, int32_t score);

  /// Index into the skin library (default 0; not bounded here).
  static int32_t SelectedPetSkin();
  static void SetSelectedPetSkin(int32_t index);
  /// Index into the hat list (default 0; not bounded here).
  static int32_t SelectedPetHat();
  static void SetSelectedPetHat(int32_t index);
  /// The stored nickname, or "Player " and a fresh random 10000-99999 on
  /// every read while none is stored (the default is never stored).
  static std::string MultiplayerNickname();
  static void SetMultiplayerNickname(std::string_view name);
  /// Music volume factor (default 1).
  static float MusicVolume();
  static void SetMusicVolume(float volume);
  /// Sound-effect volume factor (default 1).
  static float SoundVolume();
  static void SetSoundVolume(float volume);
  /// On when the stored integer is not 0 (default off); stored as 1 or 0.
  static bool ChatEnabled();
  static void SetChatEnabled(bool enabled);
  /// The first-start controls card was put away (default not; stored as 1).
  static bool ControlsCardSeen();
  static void SetControlsCardSeen();

  /// The picked language when one of Languages() is stored, otherwise the
  /// device's: "de" for a German device, "ru" for a Russian one, "en" for
  /// any other.
  static std::string LanguageCode();
  /// Every language with a string table, in the order the settings list them.
  static const std::vector<std::string>& Languages();
  /// The stored pick ("" when none).
  static std::string PickedLanguage();
  /// Stores the pick; "" goes back to following the device.
  static void SetPickedLanguage(std::string_view code);
  /// The rule behind LanguageCode, for any language tag ("de-AT" → "de").
  static std::string LanguageCodeFromTag(std::string_view tag);

  /// Values that live only for the current run.
  class Temp {
   public:
    Temp() = delete;
    /// Humans to activate in the offline escape mode; 0 at start, never stored.
    static int32_t HumanCount() { return m_humanCount; }
    static void SetHumanCount(int32_t count) { m_humanCount = count; }

   private:
    static inline int32_t m_humanCount = 0;
  };

  class Experience {
   public:
    Experience() = delete;
    using DelOnChange = zb::Delegate<>;
    /// Raised after every recalculation, whether or not the level changed.
    static inline DelOnChange OnChange;

    static constexpr std::string_view InternalExperiencePoints = "ExPoints";
    static constexpr std::string_view InternalExperienceLevel = "Level";

    /// The highest level the curve is defined for: one more and the 32-bit
    /// square in PointsForLevel wraps.
    static constexpr int32_t kMaxLevel = 46340;

    /// Points gathered inside the current level (default 0), clamped to
    /// ClampPoints' range (logged once when a stored value is outside it).
    static float CurrentPoints();
    /// The earned level (default 1), clamped to 1..kMaxLevel (logged once).
    static int32_t CurrentLevelRaw();
    /// The earned level plus Boost::LevelBoost(): what displays and unlocks use.
    static int32_t CurrentLevelBoosted();
    static float CurrentPointsRounded();
    /// Points needed to complete the earned level.
    static float PointsInThisLevel();
    static float PointsInThisLevelRounded();
    /// CurrentPoints / PointsInThisLevel, unclamped.
    static float Progress();
    /// Adds `points` (unchecked sign) to what is stored and recalculates the level.
    static void EarnPoints(float points);
    /// In one transaction: reads the stored level and points, adds the points
    /// this process earned and has not stored yet, turns whole levels' worth
    /// into levels and stores both; then raises OnChange. Two copies of the
    /// game on one data folder thus both count. A stored "ExPoints" or
    /// "Level" row of another kind (or unreadable) is left as it is, with one
    /// warning, and nothing is stored over it.
    static void RecalculateLevel();

    // ---- Pure rules (no store) ----

    /// Points that complete level `level`: float(level * level) / 0.120000005f + 75,
    /// the product wrapping as 32-bit integers, all in single precision.
    static float PointsForLevel(int32_t level);
    /// Rounds half to even in double precision and returns the whole number
    /// as a float (saturated to the 32-bit integer range; NaN gives 0).
    static float RoundToWhole(float value);

    struct LevelState {
      int32_t level = 1;
      float points = 0;
    };
    /// The recalculation rule: while the points reach the threshold of the
    /// *starting* level, subtract that threshold and add a level. A gain worth
    /// several levels thus costs the starting level's threshold for each.
    /// Level and points are clamped first (ClampLevel, ClampPoints); the level
    /// stops at kMaxLevel.
    static LevelState Recalculate(LevelState start);
    static int32_t ClampLevel(int32_t level);
    /// NaN gives 0; otherwise within ± the last float below PointsForLevel(kMaxLevel).
    static float ClampPoints(float points);
  };

  class Boost {
   public:
    Boost() = delete;
    /// Levels added to the earned level for display and unlocks.
    static int32_t LevelBoost() { return 175; }
  };

  class Session {
   public:
    Session() = delete;
    static constexpr std::string_view InternalLastLogin = "LastLogin";

    /// The current local instant in ticks (through the engine clock).
    static int64_t NowTicks();
    /// NowTicks minus the stored last-login instant (0 or a few ticks below 0 when none is stored).
    static int64_t OfflineTicks();
    static float OfflineSeconds();
    /// Stores NowTicks as the last-login instant and saves.
    static void SaveLastLogin();

   private:
    /// The stored instant; NowTicks when absent or when the text is not a decimal integer.
    static int64_t LastLoginTicks();
    static void SetLastLoginTicks(int64_t ticks);
  };
};

}  // namespace zb::game
