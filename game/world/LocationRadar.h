#pragma once
// A screen pointer that, for three seconds, turns towards a place in the
// level as seen from the camera and fades out. When another player's cat
// meows, its position is shown here (the cat's meow calls ShowLocation).

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"

namespace zb::game {

class LocationPointer;

class LocationRadar : public Behaviour {
  ZB_COMPONENT(LocationRadar)

 public:
  static constexpr float kShowSeconds = 3.0f;  ///< length of one display, seconds

  std::vector<Ref<LocationPointer>> Pointers;  ///< the pointer graphics
  int index = 0;                               ///< which entry of Pointers every display uses

  /// Restarts the display at full opacity, pointing at `pos`.
  void ShowLocation(const Vector3& pos);
  /// Signed horizontal angle in degrees from `player`'s forward to the
  /// source that `incomingDir` comes from: +90 on the right, -90 on the
  /// left, 180 behind; 0 when either direction has no horizontal part.
  static float GetHitAngle(const Transform& player, const Vector3& incomingDir);
  /// The same rule for a bare forward direction.
  static float HitAngleFromForward(const Vector3& forward, const Vector3& incomingDir);

  bool IsShowing() const { return static_cast<bool>(m_coShowDir); }

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Routine ShowDir(Vector3 pos);
  void UpdatePosTo(const Vector3& pos);
  LocationPointer* Current() const;

  RoutineHandle m_coShowDir;
};

}  // namespace zb::game
