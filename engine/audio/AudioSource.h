#pragma once
// A sound on an object: music, an engine loop, a heartbeat. 2D, or 3D at the
// object's position (3D needs a mono clip). Volume and pitch may be changed
// while it plays; the device applies the fields every frame.
//
// Sources are not scaled by the audio toolkit's global volume unless
// UseToolkitVolume is set; the listener's volume applies to everything.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Behaviour.h"

namespace zb {

class AudioClip;
class AudioDevice;

class AudioSource final : public Behaviour {
  ZB_COMPONENT(AudioSource)

 public:
  std::string Clip;               ///< clip name in the clip library ("Music_Loop"), or a file name in it
  float Volume = 1.0f;            ///< 0..1 (values outside are clamped when applied)
  float Pitch = 1.0f;             ///< playback rate, 0.05..8; 1 = as recorded
  bool Loop = false;              ///< start again at the end
  bool PlayOnAwake = false;       ///< play whenever the source is enabled
  bool Spatial = false;           ///< 3D at this object's position (mono clips), else 2D
  float MinDistance = 1.0f;       ///< 3D: full volume within, units
  float MaxDistance = 50.0f;      ///< 3D: no further fading beyond, units
  bool UseToolkitVolume = false;  ///< also follow the audio toolkit's global (sound effects) volume

  /// Starts from the beginning (restarts when already playing).
  void Play();
  void Stop();
  bool isPlaying() const;

  /// Clamped to 0..1.
  void SetVolume(float volume);
  float volume() const;
  void SetPitch(float pitch);
  float pitch() const { return Pitch; }
  /// Uses this clip instead of looking `Clip` up by name.
  void SetClip(std::shared_ptr<AudioClip> clip);
  std::shared_ptr<AudioClip> clip() const { return m_clip; }

  void Reflect(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;

  // For the device.
  static void SyncAll(AudioDevice& device);
  static void ReleaseAll(AudioDevice& device);

 private:
  bool ResolveClip();
  bool EnsureSource(AudioDevice& device);
  void Apply(AudioDevice& device);
  void Release();

  std::shared_ptr<AudioClip> m_clip;
  std::string m_clipFor;  ///< the `Clip` name m_clip was resolved from
  uint32_t m_source = 0;
  uint64_t m_sourceDevice = 0;  ///< device generation of m_source
  bool m_warnedStereo = false;
  // Without an OpenAL device playing is tracked on the unscaled clock.
  bool m_silentPlaying = false;
  double m_silentStart = 0;
  float m_silentPitch = 1.0f;
};

}  // namespace zb
