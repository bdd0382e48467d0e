/*
 * Makes test signals, measures sampled audio and builds WAV files in memory. Sine gives a finished
 * clip, while Channel, Rms and Frequency work on float samples, so stereo output is split by
 * Channel before it is measured. Wav turns a WavFormat into file bytes through the little-endian
 * Put helpers, and can leave out chunks or carry false header values to try a decoder's refusals.
 */
#pragma once
// Signals and measurements for the audio tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace zb::test {

// Makes a mono clip of seconds × rate samples, so 0.5 s at 22050 Hz gives 11025. Keep amp within
// 0..1, or the peaks no longer fit in 16 bits.
inline std::shared_ptr<AudioClip> Sine(const char* name, float hz, float seconds, int rate = 22050, float amp = 0.5f) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(amp * 32767 * std::sin(2 * std::numbers::pi * hz * i / rate)));
  return AudioClip::FromSamples(name, std::move(s), 1, rate);
}

/// One channel (0 = left, 1 = right) of interleaved stereo.
inline std::vector<float> Channel(const std::vector<float>& stereo, int ch) {
  std::vector<float> out(stereo.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i + static_cast<size_t>(ch)];
  return out;
}

// Skips the first "from" samples, for instance to leave out a fade, and gives 0 when none remain.
inline float Rms(const std::vector<float>& x, size_t from = 0) {
  double sum = 0;
  for (size_t i = from; i < x.size(); ++i) sum += double(x[i]) * x[i];
  return x.size() > from ? static_cast<float>(std::sqrt(sum / double(x.size() - from))) : 0.0f;
}

/// Frequency from rising zero crossings, Hz.
inline float Frequency(const std::vector<float>& x, int rate) {
  size_t first = 0, last = 0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  // A frequency needs two crossings: n crossings span n - 1 periods. Crossings at samples 50, 100
  // and 150 at 22050 Hz give 2 × 22050 / 100 = 441 Hz.
  if (crossings < 2) return 0;
  return static_cast<float>(crossings - 1) * rate / static_cast<float>(last - first);
}

// --- WAV bytes -----------------------------------------------------------------

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
// Copies exactly four characters, so shorter tags need their padding space, as in "fmt ".
inline void PutTag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

// Tests fill this by position, so the order of the fields matters.
struct WavFormat {
  int format = 1;  ///< 1 PCM, 3 float, 0xFFFE extensible
  int channels = 1;
  uint32_t rate = 22050;
  int bits = 16;
  int blockAlign = -1;  ///< -1: correct value
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> Wav(const WavFormat& s, bool withFmt = true, bool withData = true) {
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, 0);  // patched below
  PutTag(b, "WAVE");
  // An unrelated chunk with an odd size first: readers must skip and pad it.
  PutTag(b, "LIST");
  Put32(b, 3);
  // Three bytes of content and one pad byte, which the chunk size of 3 does not count.
  b.insert(b.end(), {'a', 'b', 'c', 0});
  if (withFmt) {
    const bool ext = s.format == 0xFFFE;
    PutTag(b, "fmt ");
    Put32(b, ext ? 40 : 16);
    Put16(b, static_cast<uint32_t>(s.format));
    Put16(b, static_cast<uint32_t>(s.channels));
    Put32(b, s.rate);
    // A value given by the test is written as it is, even a wrong one; 16-bit stereo would
    // otherwise get 2 × 16 / 8 = 4.
    const int align = s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8;
    Put32(b, s.rate * static_cast<uint32_t>(align));
    Put16(b, static_cast<uint32_t>(align));
    Put16(b, static_cast<uint32_t>(s.bits));
    if (ext) {
      Put16(b, 22);
      Put16(b, static_cast<uint32_t>(s.bits));
      Put32(b, 0);
      Put16(b, 1);  // sub-format: PCM, then the rest of the GUID
      for (int i = 0; i < 14; ++i) b.push_back(0);
    }
  }
  if (withData) {
    PutTag(b, "data");
    Put32(b, static_cast<uint32_t>(s.payload.size()));
    b.insert(b.end(), s.payload.begin(), s.payload.end());
  }
  // The RIFF size leaves out the tag and the size field itself, hence the 8, and is known only
  // once all chunks are written.
  uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

}  // namespace zb::test
