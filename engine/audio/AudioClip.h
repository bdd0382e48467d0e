#pragma once
// Decoded sound: 16-bit PCM, mono or stereo, at the file's sample rate.
// Loaded from WAV (PCM 8/16/24-bit or 32-bit float) or Ogg Vorbis. Only mono
// clips can be positioned in 3D; stereo clips always play 2D.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zb {

class AudioClip {
 public:
  static constexpr size_t kMaxFileBytes = 64u << 20;
  static constexpr int kMaxSeconds = 15 * 60;
  static constexpr int kMinRate = 4000;
  static constexpr int kMaxRate = 192000;

  /// Sniffs the format ("RIFF" or "OggS"). On failure returns null and sets
  /// `error` to a one-line reason.
  static std::shared_ptr<AudioClip> FromBytes(std::span<const uint8_t> bytes, std::string name,
                                              std::string* error = nullptr);
  static std::shared_ptr<AudioClip> FromWav(std::span<const uint8_t> bytes, std::string name,
                                            std::string* error = nullptr);
  static std::shared_ptr<AudioClip> FromOgg(std::span<const uint8_t> bytes, std::string name,
                                            std::string* error = nullptr);
  /// Reads a file; the clip is named after the file's stem.
  static std::shared_ptr<AudioClip> Load(const std::filesystem::path& path, std::string* error = nullptr);
  /// Interleaved samples already in memory (synthesised sounds, tests).
  static std::shared_ptr<AudioClip> FromSamples(std::string name, std::vector<int16_t> samples, int channels,
                                                int sampleRate);

  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;
  ~AudioClip();

  const std::string& Name() const { return m_name; }
  int Channels() const { return m_channels; }
  int SampleRate() const { return m_rate; }
  /// Sample frames (one sample per channel each).
  size_t FrameCount() const { return m_samples.size() / static_cast<size_t>(m_channels); }
  /// Seconds.
  float Length() const { return static_cast<float>(FrameCount()) / static_cast<float>(m_rate); }
  const std::vector<int16_t>& Samples() const { return m_samples; }

 private:
  friend class AudioDevice;
  AudioClip() = default;

  std::string m_name;
  int m_channels = 1;
  int m_rate = 22050;
  std::vector<int16_t> m_samples;
  // The device's copy, made on first play.
  mutable uint32_t m_buffer = 0;
  mutable uint64_t m_bufferDevice = 0;  ///< AudioDevice generation that owns m_buffer
};

}  // namespace zb
