#pragma once
// The heartbeat that grows louder as the nearest active person comes closer
// to the local cat: silent from EnemyHuman::kChaseRadius units away, full
// volume when a person stands on the cat. The audio source on the same object
// loops the sound (set up in the level); this only sets its volume.

#include <limits>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb {
class AudioSource;
}

namespace zb::game {

class Heartbeat : public Behaviour {
  ZB_COMPONENT(Heartbeat)

 public:
  static constexpr float kSilentDistance = 9.0f;  ///< units: silent at this distance or more

  /// (kSilentDistance - d) / kSilentDistance clamped to 0..1.
  static float VolumeAt(float distance);
  /// Straight-line distance from `position` to the nearest person of
  /// EnemyHuman::AllHumans whose object is active; the largest float if none.
  static float NearestHumanDistance(const Vector3& position);

  AudioSource* Source() const;

  void Awake() override;
  void Update() override;

 private:
  Ref<AudioSource> m_audioSrc;
};

}  // namespace zb::game
