/*
 * Turns WAV or Ogg Vorbis bytes into clips of interleaved 16-bit samples. Load reads a file and
 * hands it to FromBytes, which picks a decoder from the first four bytes. Each decoder checks
 * channel count, sample rate and length before it builds a clip, and failures leave through Fail
 * as null plus a one-line reason. A clip may also carry a buffer that AudioDevice attached on
 * first play, which the destructor gives back.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>  // decoder lives in libstb

namespace zb {

void ReleaseClipBuffer(uint32_t buffer, uint64_t deviceGeneration);  // AudioDevice.cpp

namespace {

// Builds the value byte by byte, so it is little-endian on any host and needs no alignment. Bytes
// 44 AC (hex) give 44100.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

std::shared_ptr<AudioClip> Fail(std::string* error, std::string msg) {
  // The reason is optional; callers that pass null still get the null clip.
  if (error) *error = std::move(msg);
  return nullptr;
}

int16_t FloatToPcm(float f) {
  // NaN and infinities become silence here, because clamp would let NaN through and lround has no
  // defined result for it.
  if (!std::isfinite(f)) f = 0;
  f = std::clamp(f, -1.0f, 1.0f);
  // Scaling by 32767 keeps +1 inside the int16_t range; -1 becomes -32767, and 0.5 becomes 16384.
  return static_cast<int16_t>(std::lround(f * 32767.0f));
}

}  // namespace

AudioClip::~AudioClip() {
  // The generation goes along because a clip can outlive the device that made its buffer.
  if (m_buffer) ReleaseClipBuffer(m_buffer, m_bufferDevice);
}

std::shared_ptr<AudioClip> AudioClip::FromSamples(std::string name, std::vector<int16_t> samples, int channels,
                                                  int sampleRate) {
  std::shared_ptr<AudioClip> c(new AudioClip());
  c->m_name = std::move(name);
  // Out-of-range channel counts and rates are pulled into range, not rejected, so FrameCount and
  // Length never divide by zero.
  c->m_channels = std::clamp(channels, 1, 2);
  c->m_rate = std::clamp(sampleRate, kMinRate, kMaxRate);
  c->m_samples = std::move(samples);
  // Drops a trailing partial frame: 5 stereo samples become 4.
  c->m_samples.resize(c->m_samples.size() / static_cast<size_t>(c->m_channels) * static_cast<size_t>(c->m_channels));
  return c;
}

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::span<const uint8_t> bytes, std::string name, std::string* error) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return FromWav(bytes, std::move(name), error);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return FromOgg(bytes, std::move(name), error);
  return Fail(error, "not a WAV or Ogg file");
}

// =============================================================================
// WAV
// =============================================================================

std::shared_ptr<AudioClip> AudioClip::FromWav(std::span<const uint8_t> bytes, std::string name, std::string* error) {
  if (bytes.size() > kMaxFileBytes) return Fail(error, "file too large");
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF/WAVE file");

  bool haveFmt = false;
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  size_t blockAlign = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;

  // Chunks after the 12-byte header; each is id, size, payload, pad to even.
  size_t pos = 12;
  // Chunks may come in any order and unknown ones are skipped, so the format is judged only after
  // the walk. The condition also keeps the subtraction for avail from wrapping.
  while (pos + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + pos;
    const uint32_t size = U32(chunk + 4);
    const size_t avail = bytes.size() - pos - 8;
    if (size > avail)
      return Fail(error, std::string("chunk \"") + std::string(reinterpret_cast<const char*>(chunk), 4) +
                             "\" runs past the end of the file");
    const uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return Fail(error, "fmt chunk too short");
      format = U16(body);
      channels = U16(body + 2);
      rate = U32(body + 4);
      blockAlign = U16(body + 12);
      bits = U16(body + 14);
      if (format == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format GUID's first two bytes
        if (size < 40) return Fail(error, "extensible fmt chunk too short");
        format = U16(body + 24);
      }
      haveFmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Points into the caller's bytes without copying. If there are several data chunks, the last
      // one wins.
      data = body;
      dataSize = size;
    }
    // The size was checked against avail above, so this sum cannot wrap. A 5-byte payload advances
    // 8 + 5 + 1 = 14 bytes.
    pos += 8 + size + (size & 1);
  }
  if (!haveFmt) return Fail(error, "no fmt chunk");
  if (!data) return Fail(error, "no data chunk");
  if (format != 1 && format != 3)
    return Fail(error, "unsupported encoding " + std::to_string(format) + " (PCM or float only)");
  if (channels < 1 || channels > 2) return Fail(error, std::to_string(channels) + " channels (mono or stereo only)");
  if (rate < static_cast<uint32_t>(kMinRate) || rate > static_cast<uint32_t>(kMaxRate))
    return Fail(error, "sample rate " + std::to_string(rate) + " out of range");
  const bool isFloat = format == 3;
  if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24))
    return Fail(error, std::to_string(bits) + "-bit " + (isFloat ? "float" : "PCM") + " is not supported");
  const size_t bytesPerSample = static_cast<size_t>(bits) / 8;
  // Equality guarantees tightly packed samples, which the decode loop's indexing relies on, and a
  // non-zero divisor below. 16-bit stereo needs 2 * 2 = 4.
  if (blockAlign != bytesPerSample * static_cast<size_t>(channels))
    return Fail(error, "block align does not match the format");
  // Rounds down, so an incomplete last frame is ignored. A data chunk without a whole frame gives
  // an empty clip, not an error.
  const size_t frames = dataSize / blockAlign;
  if (frames > static_cast<size_t>(kMaxSeconds) * rate)
    return Fail(error, "longer than " + std::to_string(kMaxSeconds) + " s");

  std::shared_ptr<AudioClip> c(new AudioClip());
  c->m_name = std::move(name);
  c->m_channels = channels;
  c->m_rate = static_cast<int>(rate);
  c->m_samples.resize(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < c->m_samples.size(); ++i) {
    const uint8_t* s = data + i * bytesPerSample;
    int16_t v = 0;
    switch (bits) {
      // Recentres around zero, then widens: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
      case 8: v = static_cast<int16_t>((static_cast<int>(s[0]) - 128) << 8); break;  // 8-bit WAV is unsigned
      case 16: v = static_cast<int16_t>(U16(s)); break;
      // Samples are little-endian, so skipping the first byte drops the lowest 8 bits.
      case 24: v = static_cast<int16_t>(U16(s + 1)); break;  // keep the top 16 of 24 bits
      case 32: {
        float f;
        uint32_t u = U32(s);
        // Copying the bits avoids reading the integer through a float pointer, which the language
        // does not allow.
        std::memcpy(&f, &u, 4);
        v = FloatToPcm(f);
        break;
      }
    }
    c->m_samples[i] = v;
  }
  return c;
}

// =============================================================================
// Ogg Vorbis
// =============================================================================

std::shared_ptr<AudioClip> AudioClip::FromOgg(std::span<const uint8_t> bytes, std::string name, std::string* error) {
  if (bytes.size() > kMaxFileBytes) return Fail(error, "file too large");
  // The decoder takes its length as an int, so the cast below must not overflow.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return Fail(error, "file too large");
  int err = 0;
  // The decoder reads from the caller's bytes while open, and every exit after this point has to
  // close it.
  stb_vorbis* v = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &err, nullptr);
  if (!v) return Fail(error, "not a readable Ogg Vorbis stream (decoder error " + std::to_string(err) + ")");
  stb_vorbis_info info = stb_vorbis_get_info(v);
  if (info.channels < 1 || info.channels > 2) {
    stb_vorbis_close(v);
    return Fail(error, std::to_string(info.channels) + " channels (mono or stereo only)");
  }
  if (info.sample_rate < static_cast<unsigned>(kMinRate) || info.sample_rate > static_cast<unsigned>(kMaxRate)) {
    stb_vorbis_close(v);
    return Fail(error, "sample rate " + std::to_string(info.sample_rate) + " out of range");
  }
  // Decode in blocks with our own bound rather than trusting the stream's
  // declared length.
  const size_t maxFrames = static_cast<size_t>(kMaxSeconds) * info.sample_rate;
  std::vector<int16_t> samples;
  // Room for 4096 frames, whichever the channel count.
  std::vector<short> block(4096 * static_cast<size_t>(info.channels));
  for (;;) {
    // The capacity passed in counts shorts, but the result counts frames per channel, hence the
    // multiplication by channels when appending.
    int n = stb_vorbis_get_samples_short_interleaved(v, info.channels, block.data(), static_cast<int>(block.size()));
    if (n <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n) * info.channels);
    // Checked after each block, so the buffer overshoots the limit by at most one block before
    // decoding is abandoned.
    if (samples.size() / static_cast<size_t>(info.channels) > maxFrames) {
      stb_vorbis_close(v);
      return Fail(error, "longer than " + std::to_string(kMaxSeconds) + " s");
    }
  }
  stb_vorbis_close(v);
  if (samples.empty()) return Fail(error, "Ogg stream holds no audio");
  return FromSamples(std::move(name), std::move(samples), info.channels, static_cast<int>(info.sample_rate));
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Fail(error, "cannot open " + path.string());
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes) return Fail(error, path.string() + ": file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path.string());
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Keeps only the bytes actually read, in case the file shrank after its size was taken.
  bytes.resize(static_cast<size_t>(in.gcount()));
  // Collected locally so the path can be put in front, and so it works when the caller passed no
  // error string.
  std::string why;
  auto clip = FromBytes(bytes, path.stem().string(), &why);
  if (!clip) return Fail(error, path.string() + ": " + why);
  return clip;
}

}  // namespace zb
