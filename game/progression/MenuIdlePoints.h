#pragma once
// The idle-points offer of the start menu: after more than ten minutes away
// the player may collect points for the time away (one per 400 s, at most a
// day's worth), or double them by watching a rewarded video.

#include <string>

#include "engine/core/Behaviour.h"

namespace zb {
class Button;
class Label;
}  // namespace zb

namespace zb::game {

class MenuCollectPoints;

class MenuIdlePoints : public Behaviour {
  ZB_COMPONENT(MenuIdlePoints)

 public:
  static constexpr float kMinOfflineSeconds = 600;              ///< shorter absences earn nothing
  static constexpr float kPointsPerSecond = 0.0025f;            ///< one point per 400 s away
  static constexpr int64_t kMaxOfflineTicks = 864'000'000'000;  ///< one day

  Ref<MenuCollectPoints> CollectPoints;  ///< the collecting screen
  Ref<Label> TxtIdleTime;                ///< how long the player was away
  Ref<Label> TxtIdlePoints;              ///< the points offered
  Ref<Button> BtnCollectRewarded;        ///< collect double after a rewarded video

  /// Decides whether to offer points; shows the screen if so.
  void Show();
  /// Hides the screen and records now as the last login.
  void Close();
  void CollectNoReward();
  void CollectRewarded();
  float IdlePoints() const { return m_idlePoints; }

  // ---- Pure rules ----
  /// Points for an absence of `offlineTicks`, capped at a day, at least 1.
  static float PointsFor(int64_t offlineTicks);
  /// The time text: the capped time, plus " (MAX)" from one day on.
  static std::string IdleTimeText(int64_t offlineTicks);
  /// The general number form: up to seven significant digits, no trailing zeros.
  static std::string PointsText(float points);

  void Awake() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

 private:
  float m_idlePoints = 0;
};

}  // namespace zb::game
