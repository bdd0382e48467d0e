#pragma once
// The ears of the scene. Put one on the main camera's object; the audio
// device places the listener at its transform every frame (the last enabled
// listener wins when there are several).
//
// The listener's volume is the global volume of all sound, music included:
// the ad screens set it to 0 and restore it. It is process-wide and kept
// whether or not a device or a listener exists.

#include "engine/core/Behaviour.h"

namespace zb {

class AudioListener final : public Behaviour {
  ZB_COMPONENT(AudioListener)

 public:
  /// Global volume, 0..1.
  static float GetVolume();
  /// Clamped to 0..1; applied at once.
  static void SetVolume(float volume);

  /// The listener the device follows, or null.
  static AudioListener* Main();

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace zb
