/*
 * Plays sound through OpenAL for one World. The constructor registers the device as a service,
 * opens a sound device or falls back to loopback or silence, and hooks Update into the render
 * phase. Each update places the listener, syncs the AudioSource components, frees finished
 * one-shot voices and, on loopback, renders the elapsed time. Clip samples are uploaded on first
 * play and cached on the clip with the device's generation, so a buffer from a closed device is
 * neither reused nor deleted. One-shots share a pool of at most kMaxVoices voices.
 */
#include "engine/audio/AudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/FrameProfile.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace zb {
namespace {
// Starts at 1 because 0 means that no device is open.
uint64_t g_nextGeneration = 1;
// OpenAL has one current context per process: the generation of the device
// that made it (0 while none is open). Clip buffers of any other generation
// went with their device.
uint64_t g_openAlGeneration = 0;

// OpenAL works in a right-handed frame; ours is left-handed (+z forward).
// Mirroring z maps one onto the other and keeps left and right in place.
void ToAl(const Vector3& v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}
}  // namespace

void ReleaseClipBuffer(uint32_t buffer, uint64_t deviceGeneration) {
  // Buffers of a closed device went with it.
  if (deviceGeneration != 0 && deviceGeneration == g_openAlGeneration) {
    ALuint b = buffer;
    alDeleteBuffers(1, &b);
  }
}

const char* AudioBackendName(AudioBackend b) {
  switch (b) {
    case AudioBackend::Auto: return "auto";
    case AudioBackend::Device: return "device";
    case AudioBackend::Loopback: return "loopback";
    case AudioBackend::Silent: return "silent";
  }
  return "?";
}

// =============================================================================
// Opening and closing
// =============================================================================

AudioDevice::AudioDevice(World& world, const AudioDeviceConfig& config) {
  m_generation = g_nextGeneration++;
  m_rate = std::clamp(config.loopbackRate, 8000, 192000);
  if (!world.AddService(this)) {
    Log::Error("A World has one AudioDevice; this second one stays silent");
    return;
  }
  m_world = &world;
  // The hook captures this, so the destructor must remove it while the world lives. Update gets
  // unscaled time, so loopback output does not follow the game's time scale.
  m_hookId = world.AddHook(FramePhase::Render, [this] {
    ProfileScope profile(ProfileSection::Audio);
    Update(Time::UnscaledDeltaTime());
  });

  bool ok = false;
  switch (config.backend) {
    case AudioBackend::Silent: break;
    case AudioBackend::Loopback:
      ok = OpenLoopback();
      if (!ok) Log::Warning("Audio: loopback rendering unavailable; running silent");
      break;
    case AudioBackend::Auto:
    case AudioBackend::Device:
      ok = OpenDevice(config.deviceName);
      if (!ok) {
        // No sound card (CI, a server, a muted container): keep the sources
        // running in step with the game on the loopback renderer.
        ok = OpenLoopback();
        Log::Info("Audio: no sound device{}; {}", config.deviceName.empty() ? "" : " \"" + config.deviceName + "\"",
                  ok ? "rendering to a silent loopback device" : "running silent");
      }
      break;
  }
  if (!ok) m_backend = AudioBackend::Silent;
  // Claims the process-wide context, which lets ReleaseClipBuffer accept this device's buffers. A
  // silent device makes none and claims nothing.
  if (m_backend != AudioBackend::Silent) g_openAlGeneration = m_generation;
  ApplyListenerVolume();
}

AudioDevice::~AudioDevice() {
  // The world may already be gone (tests tear worlds down first).
  if (World::IsLive(m_world)) {
    m_world->RemoveHook(m_hookId);
    m_world->RemoveService(this);
  }
  // Comes first among the OpenAL steps: it detaches buffers and drops clip references while the
  // context is still current, so a clip that dies here can still free its buffer.
  StopOneShots();
  for (Voice& v : m_voices)
    if (v.source && m_context) alDeleteSources(1, &v.source);
  m_voices.clear();
  {
    // The sources to release are those of this device's world.
    std::optional<World::ActiveScope> active;
    if (World::IsLive(m_world)) active.emplace(*m_world);
    AudioSource::ReleaseAll(*this);
  }
  CloseAl();
  // Cleared only if still ours, so a device opened since then keeps its claim.
  if (g_openAlGeneration == m_generation) g_openAlGeneration = 0;
}

AudioDevice* AudioDevice::Current() {
  World* world = World::Current();
  return world ? world->Service<AudioDevice>() : nullptr;
}

bool AudioDevice::MakeContext(const int* attrs) {
  ALCcontext* ctx = alcCreateContext(static_cast<ALCdevice*>(m_device), attrs);
  if (!ctx || !alcMakeContextCurrent(ctx)) {
    // Only the context is undone here; closing m_device is left to the caller.
    if (ctx) alcDestroyContext(ctx);
    return false;
  }
  m_context = ctx;
  // Gain falls as minimum distance over distance at rolloff 1: with a minimum of 1, a sound 4
  // units away plays at 1/4. Past the maximum distance it falls no further.
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alDopplerFactor(0.0f);  // no velocities are tracked
  return true;
}

bool AudioDevice::OpenDevice(const std::string& name) {
  ALCdevice* dev = alcOpenDevice(name.empty() ? nullptr : name.c_str());
  if (!dev) return false;
  m_device = dev;
  if (!MakeContext(nullptr)) {
    // Leaves no half-open device behind, so the constructor can go on to try loopback.
    alcCloseDevice(dev);
    m_device = nullptr;
    return false;
  }
  m_backend = AudioBackend::Device;
  const ALCchar* devName = alcGetString(dev, ALC_DEVICE_SPECIFIER);
  Log::Info("Audio: device \"{}\"", devName ? devName : "?");
  return true;
}

void AudioDevice::CloseAl() {
  if (m_context) {
    // The order matters: a context must not be current when destroyed, and a device cannot be
    // closed while it still has contexts. The null checks make a repeated call harmless.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_context));
    m_context = nullptr;
  }
  if (m_device) {
    alcCloseDevice(static_cast<ALCdevice*>(m_device));
    m_device = nullptr;
  }
  m_renderFn = nullptr;
}

// =============================================================================
// Frame
// =============================================================================

void AudioDevice::Update(float unscaledDt) {
  if (m_backend == AudioBackend::Silent) return;
  SyncListener();
  AudioSource::SyncAll(*this);
  ReclaimVoices();
  if (m_backend == AudioBackend::Loopback && unscaledDt > 0) {
    // Whole frames only; the remainder is carried so a long run renders
    // exactly rate × seconds.
    m_pendingFrames += static_cast<double>(unscaledDt) * m_rate;
    // A frame longer than a second (a debugger pause) does not need to be heard.
    m_pendingFrames = std::min(m_pendingFrames, static_cast<double>(m_rate));
    // At 44100 Hz a step of 1/64 s owes 689.0625 frames: 689 are rendered and 0.0625 is carried.
    auto frames = static_cast<size_t>(m_pendingFrames);
    m_pendingFrames -= static_cast<double>(frames);
    // The returned samples are dropped, but rendering is what moves loopback playback forward, and
    // it feeds the capture.
    if (frames) Render(frames);
  }
}

std::vector<float> AudioDevice::Render(size_t frames) {
  std::vector<float> out;
  if (m_backend != AudioBackend::Loopback || !m_renderFn) return out;
  // Two floats per frame, left and right interleaved.
  out.resize(frames * 2);
  RenderLoopback(out.data(), frames);
  if (m_capture) Capture(out);
  return out;
}

void AudioDevice::Capture(const std::vector<float>& block) {
  // Counted in floats, not frames: at 48000 Hz each second takes 96000. Once full, later audio is
  // dropped and the beginning is kept.
  const size_t cap = static_cast<size_t>(kMaxCaptureSeconds) * static_cast<size_t>(m_rate) * 2;
  if (m_captured.size() >= cap) return;
  size_t n = std::min(block.size(), cap - m_captured.size());
  m_captured.insert(m_captured.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n));
}

void AudioDevice::SyncListener() {
  ApplyListenerVolume();
  AudioListener* l = AudioListener::Main();
  // Without a listener, OpenAL keeps the last position and orientation; the volume has already
  // been applied.
  if (!l || !l->transform()) return;
  const Transform* t = l->transform();
  float pos[3], ori[6];
  ToAl(t->position(), pos);
  ToAl(t->forward(), ori);
  // OpenAL expects the forward and up vectors in one array of six floats, in that order.
  ToAl(t->up(), ori + 3);
  alListenerfv(AL_POSITION, pos);
  alListenerfv(AL_ORIENTATION, ori);
}

void AudioDevice::ApplyListenerVolume() {
  if (m_backend != AudioBackend::Silent) alListenerf(AL_GAIN, AudioListener::GetVolume());
}

// =============================================================================
// Buffers and sources
// =============================================================================

uint32_t AudioDevice::BufferFor(const AudioClip& clip) {
  if (m_backend == AudioBackend::Silent || clip.m_samples.empty()) return 0;
  // A cached buffer counts only if this device made it; otherwise the samples are uploaded again
  // and the cached id is replaced.
  if (clip.m_buffer && clip.m_bufferDevice == m_generation) return clip.m_buffer;
  ALuint b = 0;
  alGenBuffers(1, &b);
  if (alGetError() != AL_NO_ERROR || !b) return 0;
  alBufferData(b, clip.m_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, clip.m_samples.data(),
               static_cast<ALsizei>(clip.m_samples.size() * sizeof(int16_t)), clip.m_rate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &b);
    Log::Warning("Audio: clip \"{}\" could not be uploaded", clip.m_name);
    return 0;
  }
  // The clip is const, but these two fields are mutable. They must be set together, since the
  // destructor uses the generation to decide whether the id is still valid.
  clip.m_buffer = b;
  clip.m_bufferDevice = m_generation;
  return b;
}

uint32_t AudioDevice::CreateSource() {
  if (m_backend == AudioBackend::Silent) return 0;
  // Clears any earlier error, so the check below reports on alGenSources alone.
  alGetError();
  ALuint s = 0;
  alGenSources(1, &s);
  if (alGetError() != AL_NO_ERROR) return 0;  // out of voices
  return s;
}

void AudioDevice::DeleteSource(uint32_t source) {
  if (m_backend == AudioBackend::Silent || !source) return;
  ALuint s = source;
  alSourceStop(s);
  // Detaching releases the source's hold on the buffer, which OpenAL refuses to delete while it is
  // attached.
  alSourcei(s, AL_BUFFER, 0);
  alDeleteSources(1, &s);
}

// =============================================================================
// One-shots
// =============================================================================

bool AudioDevice::PlayOneShot(const OneShot& shot) {
  if (!shot.clip) return false;
  // Silence counts as success; false means there was no clip, or no buffer or voice could be had.
  if (m_backend == AudioBackend::Silent) return true;
  ALuint buffer = BufferFor(*shot.clip);
  if (!buffer) return false;

  // Frees finished voices first, so that a sound still playing is cut off only when the pool is
  // really busy.
  ReclaimVoices();
  Voice* voice = nullptr;
  for (Voice& v : m_voices)
    if (!v.clip) {
      voice = &v;
      break;
    }
  if (!voice && static_cast<int>(m_voices.size()) < kMaxVoices) {
    if (ALuint s = CreateSource()) voice = &m_voices.emplace_back(Voice{s, nullptr, 1.0f, 0});
  }
  if (!voice) {
    // All busy: the oldest sound gives way.
    voice = &*std::min_element(m_voices.begin(), m_voices.end(),
                               [](const Voice& a, const Voice& b) { return a.started < b.started; });
    // Stopped first because OpenAL rejects a buffer change on a playing source.
    alSourceStop(voice->source);
    alSourcei(voice->source, AL_BUFFER, 0);
  }
  if (!voice) return false;

  const ALuint s = voice->source;
  voice->clip = shot.clip;
  // Kept without the shared volume so SetOneShotVolume can rescale it later: gain 0.5 at volume
  // 0.4 plays at 0.2.
  voice->gain = std::clamp(shot.gain, 0.0f, 1.0f);
  // The serial rises with each sound, so the lowest value marks the oldest one.
  voice->started = ++m_voiceSerial;
  alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(s, AL_LOOPING, AL_FALSE);
  alSourcef(s, AL_PITCH, std::clamp(shot.pitch, 0.05f, 8.0f));
  alSourcef(s, AL_GAIN, voice->gain * m_oneShotVolume);
  // A stereo clip takes the 2D path even when the shot asks for a position. Both branches set
  // relative mode, position and rolloff, because a reused voice keeps its previous sound's
  // settings.
  const bool spatial = shot.spatial && shot.clip->Channels() == 1;
  if (spatial) {
    float p[3];
    ToAl(shot.position, p);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcefv(s, AL_POSITION, p);
    // The floor keeps the reference distance above zero, and the next line keeps the maximum from
    // falling below the minimum.
    alSourcef(s, AL_REFERENCE_DISTANCE, std::max(0.01f, shot.minDistance));
    alSourcef(s, AL_MAX_DISTANCE, std::max(shot.minDistance, shot.maxDistance));
    alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
  } else {
    // 2D: glued to the listener, no attenuation.
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0, 0, 0);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
  }
  alSourcePlay(s);
  return true;
}

void AudioDevice::ReclaimVoices() {
  for (Voice& v : m_voices) {
    if (!v.clip) continue;
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    // Paused voices keep their clip; any other state frees the voice for reuse while its OpenAL
    // source stays allocated.
    if (state != AL_PLAYING && state != AL_PAUSED) {
      // Detach before dropping the clip: if this was the last reference, its destructor deletes
      // the buffer, which fails while a source still uses it.
      alSourcei(v.source, AL_BUFFER, 0);
      v.clip.reset();
    }
  }
}

void AudioDevice::SetOneShotVolume(float volume) {
  // Non-finite input becomes 0, since clamp would pass NaN on. The value is stored even when
  // silent.
  m_oneShotVolume = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
  if (m_backend == AudioBackend::Silent) return;
  for (Voice& v : m_voices)
    if (v.clip) alSourcef(v.source, AL_GAIN, v.gain * m_oneShotVolume);
}

int AudioDevice::PlayingOneShots() const {
  if (m_backend == AudioBackend::Silent) return 0;
  int n = 0;
  for (const Voice& v : m_voices) {
    if (!v.clip) continue;
    ALint state = AL_STOPPED;
    // Asks OpenAL instead of trusting the clip pointer, because a finished voice keeps its clip
    // until the next ReclaimVoices. Paused voices are not counted.
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    n += state == AL_PLAYING;
  }
  return n;
}

void AudioDevice::StopOneShots() {
  if (m_backend == AudioBackend::Silent) return;
  for (Voice& v : m_voices) {
    if (!v.clip) continue;
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    // Only the clip is released; the source stays in the pool for the next one-shot.
    v.clip.reset();
  }
}

}  // namespace zb
