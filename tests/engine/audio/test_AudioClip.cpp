// Decoding WAV and Ogg Vorbis, and refusing what is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AudioTestUtil.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/core/Log.h"

using namespace zb;
using namespace zb::test;

namespace {

const std::filesystem::path kData = std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "tests/engine/audio/data";

// One WAV layout and the exact 16-bit samples it must decode to.
struct GoodWav {
  const char* what;
  WavFormat format;
  std::vector<int16_t> expected;  ///< decoded samples
};

class WavDecoding : public ::testing::TestWithParam<GoodWav> {};

TEST_P(WavDecoding, GivesSixteenBitSamples) {
  const GoodWav& g = GetParam();
  std::string error;
  auto clip = AudioClip::FromWav(Wav(g.format), "c", &error);
  // Fatal, because the checks below use the clip.
  ASSERT_NE(clip, nullptr) << error;
  EXPECT_EQ(clip->Channels(), g.format.channels);
  EXPECT_EQ(clip->SampleRate(), static_cast<int>(g.format.rate));
  EXPECT_EQ(clip->Samples(), g.expected);
}

// Takes plain ints so the tables can mix numbers and characters; each is cut to its low eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}
std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> out;
  for (float f : v) {
    uint32_t u;
    // Copies the bits of the float unchanged; Put32 then sets the byte order.
    std::memcpy(&u, &f, 4);
    Put32(out, u);
  }
  return out;
}

// The expected values show the conversion rules. 8-bit samples are centred on 128, so 255 becomes
// 127 << 8 and 0 becomes -32768. The 24-bit bytes aa 34 12 mean 0x1234aa, of which the top 16 bits
// are kept. Floats are scaled by 32767, so 0.5 rounds to 16384, and 2.0 is held at 32767.
INSTANTIATE_TEST_SUITE_P(
    Table, WavDecoding,
    ::testing::Values(
        GoodWav{"pcm16 mono", {1, 1, 22050, 16, -1, Bytes({0x01, 0x00, 0xff, 0x7f, 0x00, 0x80})}, {1, 32767, -32768}},
        GoodWav{"pcm16 stereo", {1, 2, 44100, 16, -1, Bytes({0x10, 0, 0xf0, 0xff})}, {16, -16}},
        GoodWav{"pcm8 is unsigned", {1, 1, 8000, 8, -1, Bytes({128, 255, 0})}, {0, 127 << 8, -32768}},
        GoodWav{"pcm24 keeps the top bits", {1, 1, 48000, 24, -1, Bytes({0xaa, 0x34, 0x12})}, {0x1234}},
        GoodWav{"float32 clamps", {3, 1, 22050, 32, -1, Floats({0.5f, -1.0f, 2.0f})}, {16384, -32767, 32767}},
        GoodWav{"extensible pcm16", {0xFFFE, 1, 22050, 16, -1, Bytes({0x02, 0x00})}, {2}},
        GoodWav{"trailing odd byte ignored", {1, 1, 22050, 16, -1, Bytes({0x02, 0x00, 0x09})}, {2}}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in test names, so "pcm16 mono" becomes
      // "pcm16_mono". Descriptions must still differ after this change.
      std::string n = info.param.what;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// Bytes that must be refused and a fragment of the reason expected.
struct BadFile {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* error;
};

class MalformedAudio : public ::testing::TestWithParam<BadFile> {};

TEST_P(MalformedAudio, IsRefusedWithAReason) {
  std::string error;
  // FromBytes works out the file type itself, so WAV, Ogg and unknown data all go through the same
  // call.
  EXPECT_EQ(AudioClip::FromBytes(GetParam().bytes, "bad", &error), nullptr);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Takes a copy, so the source stays whole. The cut must not exceed the size.
std::vector<uint8_t> Truncated(std::vector<uint8_t> b, size_t cut) {
  b.resize(b.size() - cut);
  return b;
}
// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> FileBytes(const char* name) {
  std::ifstream in(kData / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::vector<uint8_t> Corrupted(std::vector<uint8_t> b) {
  // Leaves the first 40 bytes alone so the data still starts like an Ogg file, then changes every
  // seventh byte.
  for (size_t i = 40; i < b.size(); i += 7) b[i] ^= 0x5a;
  return b;
}

// Two 16-bit samples, 1 and 2, low byte first.
const std::vector<uint8_t> kTwoSamples = Bytes({1, 0, 2, 0});

// Each WAV row differs from a valid file in the property it names. Where an odd bit depth or
// channel count is the point, block align is given by hand, as in the 12-bit row with 2. "Block
// align lies" claims 1 where 16-bit stereo needs 4, and the shortened file still announces 4 data
// bytes but holds only 2.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedAudio,
    ::testing::Values(
        BadFile{"empty", {}, "not a WAV or Ogg"}, BadFile{"text", Bytes({'h', 'e', 'l', 'l', 'o'}), "not a WAV or Ogg"},
        BadFile{"riff without wave", Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}), "not a RIFF/WAVE"},
        BadFile{"no fmt", Wav({1, 1, 22050, 16, -1, kTwoSamples}, false, true), "no fmt chunk"},
        BadFile{"no data", Wav({1, 1, 22050, 16, -1, kTwoSamples}, true, false), "no data chunk"},
        BadFile{"data runs past the end", Truncated(Wav({1, 1, 22050, 16, -1, kTwoSamples}), 2), "runs past the end"},
        BadFile{"adpcm", Wav({2, 1, 22050, 4, 1, kTwoSamples}), "unsupported encoding 2"},
        BadFile{"three channels", Wav({1, 3, 22050, 16, -1, kTwoSamples}), "3 channels"},
        BadFile{"zero channels", Wav({1, 0, 22050, 16, 0, kTwoSamples}), "0 channels"},
        BadFile{"rate too low", Wav({1, 1, 100, 16, -1, kTwoSamples}), "sample rate 100"},
        BadFile{"rate absurd", Wav({1, 1, 0xffffffffu, 16, -1, kTwoSamples}), "sample rate"},
        BadFile{"12-bit", Wav({1, 1, 22050, 12, 2, kTwoSamples}), "12-bit PCM"},
        BadFile{"64-bit float", Wav({3, 1, 22050, 64, 8, kTwoSamples}), "64-bit float"},
        BadFile{"block align lies", Wav({1, 2, 22050, 16, 1, kTwoSamples}), "block align"},
        BadFile{"ogg header only", Bytes({'O', 'g', 'g', 'S', 0, 2, 0, 0}), "not a readable Ogg Vorbis"},
        BadFile{"ogg truncated", Truncated(FileBytes("tone440_mono.ogg"), 3900), "Ogg"},
        BadFile{"ogg corrupted", Corrupted(FileBytes("tone440_mono.ogg")), "Ogg"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(OggDecoding, MonoAndStereoFilesDecode) {
  std::string error;
  auto mono = AudioClip::Load(kData / "tone440_mono.ogg", &error);
  ASSERT_NE(mono, nullptr) << error;
  // The clip is named after its file, without folder or extension.
  EXPECT_EQ(mono->Name(), "tone440_mono");
  EXPECT_EQ(mono->Channels(), 1);
  EXPECT_EQ(mono->SampleRate(), 22050);
  EXPECT_NEAR(mono->Length(), 0.5f, 0.01f);
  std::vector<float> x;
  // Brings the samples into the -1..1 range; the frequency check depends only on their sign.
  for (int16_t s : mono->Samples()) x.push_back(s / 32768.0f);
  EXPECT_NEAR(Frequency(x, 22050), 440.0f, 3.0f);

  auto stereo = AudioClip::Load(kData / "tone_stereo.ogg", &error);
  ASSERT_NE(stereo, nullptr) << error;
  EXPECT_EQ(stereo->Channels(), 2);
  EXPECT_EQ(stereo->SampleRate(), 44100);
  EXPECT_NEAR(stereo->Length(), 0.25f, 0.01f);
}

TEST(AudioClipFile, MissingFileIsAnError) {
  std::string error;
  EXPECT_EQ(AudioClip::Load(kData / "nope.wav", &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(AudioClipLibrary, FindsClipsByNameAndReportsMissingOnesOnce) {
  // The library is shared by the whole process, so clips left by earlier tests are dropped before
  // the root is changed.
  AudioClipLibrary::Clear();
  AudioClipLibrary::SetRoot(kData);
  LogCapture log;
  auto c = AudioClipLibrary::Get("tone440_mono");  // .ogg found after .wav is not
  ASSERT_NE(c, nullptr);
  // Compares pointers, so a second decode of the same file would fail here.
  EXPECT_EQ(AudioClipLibrary::Get("tone440_mono"), c) << "cached";
  EXPECT_EQ(AudioClipLibrary::Get("tone_stereo.ogg")->Channels(), 2);
  EXPECT_EQ(AudioClipLibrary::Get("Missing"), nullptr);
  EXPECT_EQ(AudioClipLibrary::Get("Missing"), nullptr);
  // Counted after two requests for the same missing name and before the refused paths below, which
  // are not part of this count.
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  // This path leads back to a clip that exists in the data folder, so the null comes from the form
  // of the name.
  EXPECT_EQ(AudioClipLibrary::Get("../data/tone440_mono.ogg"), nullptr) << "names stay inside the clip folder";
  // Joining an absolute path to a root with std::filesystem drops the root, so such names have to
  // be refused as well.
  EXPECT_EQ(AudioClipLibrary::Get("/etc/passwd"), nullptr);
  // A clip made in memory is found under its own name, with no file behind it.
  AudioClipLibrary::Add(Sine("Made", 100, 0.1f));
  EXPECT_EQ(AudioClipLibrary::Get("Made")->SampleRate(), 22050);
  AudioClipLibrary::Clear();
}

}  // namespace
