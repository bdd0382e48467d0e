#pragma once
// The sound output: one OpenAL device and context, a service of the world it plays for.
//
// Backends, chosen at creation:
//   Device    the system's sound card (OpenAL Soft honours ALSOFT_DRIVERS, so
//             ALSOFT_DRIVERS=null gives a silent real-time device)
//   Loopback  OpenAL renders on our thread into memory, as much as each frame
//             lasted: deterministic and faster than real time. Tests capture
//             what it rendered; headless runs discard it.
//   Silent    no OpenAL at all; sources still report playing for their length.
// Auto tries Device, then Loopback, then Silent, and logs one line when it
// has to fall back.
//
// Once per frame (FramePhase::Render, after every LateUpdate) Update() moves
// the listener to the main AudioListener, places 3D sources at their
// objects, frees finished one-shots and, on the loopback backend, renders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

class AudioClip;
class World;

enum class AudioBackend { Auto, Device, Loopback, Silent };

const char* AudioBackendName(AudioBackend b);

struct AudioDeviceConfig {
  AudioBackend backend = AudioBackend::Auto;
  std::string deviceName;    ///< Device backend: empty for the system default
  int loopbackRate = 44100;  ///< Loopback backend output rate, Hz
};

/// A fire-and-forget sound (the audio toolkit's items).
struct OneShot {
  std::shared_ptr<AudioClip> clip;
  float gain = 1.0f;          ///< 0..1, before the one-shot volume and the listener volume
  float pitch = 1.0f;         ///< playback rate
  bool spatial = false;       ///< at `position` (mono clips only), else 2D
  Vector3 position;           ///< world units
  float minDistance = 1.0f;   ///< full volume inside, units
  float maxDistance = 50.0f;  ///< no further attenuation beyond, units
};

class AudioDevice {
 public:
  static constexpr int kMaxVoices = 32;           ///< one-shots at once; the oldest gives way
  static constexpr int kMaxCaptureSeconds = 120;  ///< bound on captured loopback audio

  /// Opens the sound output for `world`, joins it as a service and calls
  /// Update every frame of it in FramePhase::Render. A world has one device:
  /// a second one is refused with a logged error and stays silent.
  explicit AudioDevice(World& world, const AudioDeviceConfig& config = {});
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  /// The current world's device, or null.
  static AudioDevice* Current();

  /// What is running: Device, Loopback or Silent (never Auto).
  AudioBackend Backend() const { return m_backend; }
  /// Changes with every device opened in this process; clips and sources use
  /// it to tell their OpenAL objects from a previous device's.
  uint64_t Generation() const { return m_generation; }

  /// Listener, sources, one-shots; on the loopback backend renders
  /// `unscaledDt` seconds of output.
  void Update(float unscaledDt);

  // --- Loopback ------------------------------------------------------------------

  /// Output rate of the loopback backend, Hz (0 otherwise).
  int OutputRate() const { return m_backend == AudioBackend::Loopback ? m_rate : 0; }
  /// Renders `frames` stereo frames at once and returns them interleaved
  /// (L, R, ...), -1..1. Empty unless on the loopback backend. Also captured.
  std::vector<float> Render(size_t frames);
  /// Keep what Update/Render produce (up to kMaxCaptureSeconds).
  void SetCapture(bool capture) { m_capture = capture; }
  const std::vector<float>& Captured() const { return m_captured; }
  void ClearCaptured() { m_captured.clear(); }

  // --- One-shots -----------------------------------------------------------------

  /// Starts a one-shot; false when there is nothing to play.
  bool PlayOneShot(const OneShot& shot);
  /// Multiplies every one-shot's gain (the toolkit's global volume), also
  /// those already playing. 0..1.
  void SetOneShotVolume(float volume);
  float OneShotVolume() const { return m_oneShotVolume; }
  int PlayingOneShots() const;
  void StopOneShots();

  // --- For AudioSource and AudioListener -------------------------------------------

  /// The OpenAL buffer holding `clip` (uploaded on first use); 0 when silent.
  uint32_t BufferFor(const AudioClip& clip);
  uint32_t CreateSource();
  void DeleteSource(uint32_t source);
  /// Applies AudioListener's global volume now.
  void ApplyListenerVolume();

 private:
  struct Voice {
    uint32_t source = 0;
    std::shared_ptr<AudioClip> clip;
    float gain = 1.0f;
    uint64_t started = 0;  ///< serial, for stealing the oldest
  };
  bool OpenDevice(const std::string& name);
  bool OpenLoopback();  ///< native/ or web/AudioLoopback.cpp
  void RenderLoopback(float* out, size_t frames);
  bool MakeContext(const int* attrs);
  void CloseAl();
  void SyncListener();
  void ReclaimVoices();
  void Capture(const std::vector<float>& block);

  AudioBackend m_backend = AudioBackend::Silent;
  uint64_t m_generation = 0;
  void* m_device = nullptr;    ///< ALCdevice*
  void* m_context = nullptr;   ///< ALCcontext*
  void* m_renderFn = nullptr;  ///< alcRenderSamplesSOFT
  int m_rate = 0;
  double m_pendingFrames = 0;  ///< fractional frames carried between updates
  bool m_capture = false;
  std::vector<float> m_captured;
  std::vector<Voice> m_voices;
  uint64_t m_voiceSerial = 0;
  float m_oneShotVolume = 1.0f;
  World* m_world = nullptr;
  int m_hookId = 0;
};

}  // namespace zb
