/*
 * Plays one clip per component through an OpenAL source that is created on the first audible
 * Play(). Play() resolves the clip, gets a source, attaches the clip's buffer, applies the fields
 * and starts; SyncAll() reapplies the fields to live sources later. A source number counts only
 * while m_sourceDevice equals the current device's generation, so OpenAL calls are guarded by that
 * comparison. With no audible device, playing is worked out from the unscaled clock instead.
 */
#include "engine/audio/AudioSource.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/WorldList.h"

namespace zb {
namespace {
// Volume and Pitch are public fields that can bypass the setters, so they are clamped again where
// used. A non-finite volume becomes 0, a non-finite pitch 1.
float ClampVolume(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
float ClampPitch(float p) { return std::isfinite(p) ? std::clamp(p, 0.05f, 8.0f) : 1.0f; }
bool Audible(const AudioDevice* d) { return d && d->Backend() != AudioBackend::Silent; }
}  // namespace

void AudioSource::Reflect(FieldVisitor& v) {
  v.Field("Clip", Clip);
  v.Field("Volume", Volume);
  v.Field("Pitch", Pitch);
  v.Field("Loop", Loop);
  v.Field("PlayOnAwake", PlayOnAwake);
  v.Field("Spatial", Spatial);
  v.Field("MinDistance", MinDistance);
  v.Field("MaxDistance", MaxDistance);
  v.Field("UseToolkitVolume", UseToolkitVolume);
  v.Method("Play", &AudioSource::Play);
  v.Method("Stop", &AudioSource::Stop);
}

void AudioSource::OnEnable() {
  std::erase(WorldList<AudioSource>::Of(*this), this);
  WorldList<AudioSource>::Of(*this).push_back(this);
  if (PlayOnAwake) Play();
}

void AudioSource::OnDisable() {
  // Stop() needs m_source, so it must run before Release() clears it; it also ends clock-tracked
  // playing.
  Stop();
  std::erase(WorldList<AudioSource>::Of(*this), this);
  Release();
}

void AudioSource::SetVolume(float v) { Volume = ClampVolume(v); }
float AudioSource::volume() const { return ClampVolume(Volume); }
void AudioSource::SetPitch(float p) { Pitch = ClampPitch(p); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  const bool wasPlaying = isPlaying();
  // OpenAL rejects a buffer change on a playing source, so the stop comes first, and isPlaying()
  // has to be read before it.
  Stop();
  if (m_source && Audible(AudioDevice::Current()) && m_sourceDevice == AudioDevice::Current()->Generation())
    alSourcei(m_source, AL_BUFFER, 0);
  m_clip = std::move(clip);
  // Recording the present name makes ResolveClip() keep this clip until Clip is set to a
  // different, non-empty name.
  m_clipFor = Clip;
  if (wasPlaying) Play();
}

// Returns whether m_clip is usable, looking it up again only when Clip has changed. An empty name
// keeps a clip given through SetClip(); a failed lookup leaves the old clip in place but returns
// false, so Play() does nothing.
bool AudioSource::ResolveClip() {
  if (m_clip && m_clipFor == Clip) return true;
  if (Clip.empty()) return m_clip != nullptr;
  auto c = AudioClipLibrary::Get(Clip);  // logs once when missing
  if (!c) return false;
  if (m_source && Audible(AudioDevice::Current()) && m_sourceDevice == AudioDevice::Current()->Generation()) {
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
  }
  m_clip = std::move(c);
  m_clipFor = Clip;
  return true;
}

// A number from an earlier device means nothing to this one, so it is replaced without being
// deleted. A failed creation leaves 0, and the next call tries again.
bool AudioSource::EnsureSource(AudioDevice& device) {
  if (m_source && m_sourceDevice == device.Generation()) return true;
  m_source = device.CreateSource();
  m_sourceDevice = device.Generation();
  return m_source != 0;
}

void AudioSource::Play() {
  if (!ResolveClip()) return;
  if (Spatial && m_clip->Channels() != 1 && !m_warnedStereo) {
    m_warnedStereo = true;
    Log::Write(LogLevel::Warning, gameObject() ? gameObject()->Path() : "",
               fmt::format("Audio clip \"{}\" is stereo and plays 2D; 3D sounds need mono clips", m_clip->Name()));
  }
  AudioDevice* d = AudioDevice::Current();
  if (!Audible(d)) {
    m_silentPlaying = true;
    m_silentStart = Time::UnscaledTime();
    m_silentPitch = ClampPitch(Pitch);
    return;
  }
  if (!EnsureSource(*d)) {
    Log::Warning("Audio: no free source for \"{}\"", m_clip->Name());
    return;
  }
  const ALuint buffer = d->BufferFor(*m_clip);
  if (!buffer) return;
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(buffer));
  // Applied before the start so that the first samples already have the right gain, pitch and
  // position.
  Apply(*d);
  alSourcePlay(m_source);
}

void AudioSource::Stop() {
  m_silentPlaying = false;
  AudioDevice* d = AudioDevice::Current();
  if (m_source && Audible(d) && m_sourceDevice == d->Generation()) alSourceStop(m_source);
}

bool AudioSource::isPlaying() const {
  AudioDevice* d = AudioDevice::Current();
  if (!Audible(d)) {
    if (!m_silentPlaying || !m_clip) return false;
    if (Loop) return true;
    // Elapsed time times pitch gives the position in the clip: a 3 second clip at pitch 1.5 counts
    // as playing for 2 seconds.
    return (Time::UnscaledTime() - m_silentStart) * m_silentPitch < m_clip->Length();
  }
  if (!m_source || m_sourceDevice != d->Generation()) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

void AudioSource::Apply(AudioDevice& device) {
  (void)device;
  const ALuint s = m_source;
  // With Volume 0.5 and a toolkit volume of 0.4, an opted-in source gets gain 0.2.
  float gain = ClampVolume(Volume);
  if (UseToolkitVolume) gain *= AudioToolkit::GlobalVolume();
  alSourcef(s, AL_GAIN, gain);
  alSourcef(s, AL_PITCH, ClampPitch(Pitch));
  alSourcei(s, AL_LOOPING, Loop ? AL_TRUE : AL_FALSE);
  const bool spatial = Spatial && m_clip && m_clip->Channels() == 1 && transform();
  if (spatial) {
    // Mirror z: OpenAL's frame is right-handed, ours left-handed.
    Vector3 p = transform()->position();
    alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(s, AL_POSITION, p.x, p.y, -p.z);
    alSourcef(s, AL_REFERENCE_DISTANCE, std::max(0.01f, MinDistance));
    // Keeps the far limit from falling below the near one: MinDistance 5 with MaxDistance 2 gives
    // 5.
    alSourcef(s, AL_MAX_DISTANCE, std::max(MinDistance, MaxDistance));
    alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
  } else {
    // A 2D sound sits on the listener itself, and zero rolloff turns distance fading off.
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0, 0, 0);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
  }
}

void AudioSource::SyncAll(AudioDevice& device) {
  for (AudioSource* s : WorldList<AudioSource>::Active())
    if (s->m_source && s->m_sourceDevice == device.Generation()) s->Apply(device);
}

void AudioSource::Release() {
  AudioDevice* d = AudioDevice::Current();
  if (m_source && d && m_sourceDevice == d->Generation()) d->DeleteSource(m_source);
  m_source = 0;
  m_sourceDevice = 0;
}

void AudioSource::ReleaseAll(AudioDevice& device) {
  for (AudioSource* s : WorldList<AudioSource>::Active())
    if (s->m_source && s->m_sourceDevice == device.Generation()) {
      device.DeleteSource(s->m_source);
      // Clearing the number keeps a later Release() from deleting the same source twice.
      s->m_source = 0;
      s->m_sourceDevice = 0;
    }
}

}  // namespace zb
