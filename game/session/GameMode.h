#pragma once
// How a level session is scored, timed and ended. Modes are plain objects;
// GameModeManager holds the active one and ticks it every frame.

#include <string>

#include "engine/core/Delegate.h"

namespace zb::game {

class GameModeManager;

class GameMode {
 public:
  using DelGameOver = zb::Delegate<>;

  virtual ~GameMode() = default;

  /// Raised each time the mode ends.
  DelGameOver OnGameOver;

  virtual void Init(GameModeManager* manager);
  virtual void GameOver();
  virtual void OnTick(float dt);
  virtual void ResetMode();
  virtual std::string GetTimeStr() const;
  virtual std::string GetModeName() const { return ""; }
  virtual int GetScore() const { return m_score; }

  void AddScore(int score) { m_score += score; }
  bool IsOver() const { return m_isOver; }
  bool UsesTime() const { return m_usesTime; }
  bool HasScore() const { return m_hasScore; }
  float ElapsedTime() const { return m_time; }
  /// Who ended the run by catching the cat (a person's name), "" otherwise;
  /// cleared when the mode resets.
  const std::string& CaughtBy() const { return m_caughtBy; }
  void SetCaughtBy(std::string who) { m_caughtBy = std::move(who); }
  GameModeManager* Manager() const { return m_manager; }

 protected:
  GameMode(bool usesTime, bool hasScore) : m_usesTime(usesTime), m_hasScore(hasScore) {}

  GameModeManager* m_manager = nullptr;
  float m_time = 0;  ///< seconds of game time since start or the last reset
  int m_score = 0;   ///< never reset by the mode
  bool m_isOver = false;
  std::string m_caughtBy;
  const bool m_usesTime;
  const bool m_hasScore;
};

/// Play without an end.
class GameModeFree final : public GameMode {
 public:
  GameModeFree() : GameMode(false, false) {}
  std::string GetModeName() const override { return "Free"; }
};

/// A 180-second run for score; the clock counts down.
class GameModeTime final : public GameMode {
 public:
  GameModeTime() : GameMode(true, true) {}
  void OnTick(float dt) override;
  std::string GetTimeStr() const override;
  std::string GetModeName() const override { return "Time"; }

 private:
  const float m_timeLimit = 180.0f;  ///< seconds
};

/// People chase the cat; being caught ends the run.
class GameModeEscape final : public GameMode {
 public:
  GameModeEscape() : GameMode(false, true) {}
  void Init(GameModeManager* manager) override;
  void GameOver() override;
  std::string GetModeName() const override { return "Escape"; }
  /// People activated in multiplayer rooms.
  static constexpr int kOnlineHumanCount = 6;
};

}  // namespace zb::game
