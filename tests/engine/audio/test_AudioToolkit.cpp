// The item table and the toolkit's name lookup.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioTestUtil.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

using namespace zb;

namespace {

// Checks how the toolkit turns JSON into its static item table and how it resolves a name to a
// clip and a pitch. The parsing tests need no device. The playing tests render through a loopback
// device and recognise the picked clip by its frequency, and one test loads the real game table
// from the source tree. The table and the clip library outlive each test, so tests that fill them
// clear them at the end.
const std::filesystem::path kAssets = std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "assets/audio";

TEST(AudioItems, ReadsEveryField) {
  std::string error;
  // The first item sets each field to an unusual value, so a field that is not read shows up as a
  // default. The second uses the single "clip" form and leaves the rest out.
  ASSERT_TRUE(AudioToolkit::LoadItemsFromText(R"({"items": {
      "Cat_Meow": {"clips": ["Meow_1", "Meow_2"], "volume": 0.8, "pitch": [0.9, 1.1],
                   "spatial": true, "category": "pet", "minDistance": 2, "maxDistance": 30},
      "UI_Click": {"clip": "Click"}
    }})",
                                              &error))
      << error;
  const AudioItem* meow = AudioToolkit::FindItem("Cat_Meow");
  ASSERT_NE(meow, nullptr);
  EXPECT_EQ(meow->clips, (std::vector<std::string>{"Meow_1", "Meow_2"}));
  EXPECT_FLOAT_EQ(meow->volume, 0.8f);
  EXPECT_FLOAT_EQ(meow->pitchMin, 0.9f);
  EXPECT_FLOAT_EQ(meow->pitchMax, 1.1f);
  EXPECT_TRUE(meow->spatial);
  EXPECT_EQ(meow->category, "pet");
  EXPECT_FLOAT_EQ(meow->minDistance, 2.0f);
  EXPECT_FLOAT_EQ(meow->maxDistance, 30.0f);
  const AudioItem* click = AudioToolkit::FindItem("UI_Click");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->clips, std::vector<std::string>{"Click"});
  // An item that gives only its clip gets full volume and is not positional.
  EXPECT_FLOAT_EQ(click->volume, 1.0f);
  EXPECT_FALSE(click->spatial);
  EXPECT_EQ(AudioToolkit::ItemNames(), (std::vector<std::string>{"Cat_Meow", "UI_Click"}));
  AudioToolkit::ClearItems();
}

// One rejected table, with a piece of text that the error message has to contain.
struct BadTable {
  const char* json;
  const char* error;
};
class MalformedItems : public ::testing::TestWithParam<BadTable> {};

// Loads a valid table first and then a broken one. A load has to succeed as a whole before it
// replaces anything, so "Keep" must still be found afterwards.
TEST_P(MalformedItems, AreRefusedAndTheOldTableKept) {
  AudioToolkit::ClearItems();
  // The error pointer is optional and left out here.
  ASSERT_TRUE(AudioToolkit::LoadItemsFromText(R"({"items": {"Keep": {"clips": ["A"]}}})"));
  std::string error;
  EXPECT_FALSE(AudioToolkit::LoadItemsFromText(GetParam().json, &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_NE(AudioToolkit::FindItem("Keep"), nullptr);
  AudioToolkit::ClearItems();
}

// Each row breaks one rule. Rows about other fields give "clips" as a plain string, which is
// accepted, so the field under test is the only thing that can fail. A misspelt key such as
// "volum" is an error and not silently ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedItems,
    ::testing::Values(BadTable{"{", "not valid JSON"}, BadTable{"[]", "\"items\""},
                      BadTable{R"({"items": []})", "\"items\""},
                      BadTable{R"({"items": {"X": 3}})", "item \"X\": expected an object"},
                      BadTable{R"({"items": {"X": {}}})", "item \"X\": no clips"},
                      BadTable{R"({"items": {"X": {"clips": []}}})", "no clips"},
                      BadTable{R"({"items": {"X": {"clips": [""]}}})", "clip names"},
                      BadTable{R"({"items": {"X": {"clips": [1]}}})", "clip names"},
                      BadTable{R"({"items": {"X": {"clips": "A", "volume": 1.5}}})", "\"volume\" must be 0..1"},
                      BadTable{R"({"items": {"X": {"clips": "A", "pitch": [1.2, 0.8]}}})", "min <= max"},
                      BadTable{R"({"items": {"X": {"clips": "A", "pitch": 0}}})", "0.05..8"},
                      BadTable{R"({"items": {"X": {"clips": "A", "pitch": [1]}}})", "[min, max]"},
                      BadTable{R"({"items": {"X": {"clips": "A", "spatial": "yes"}}})", "true or false"},
                      BadTable{R"({"items": {"X": {"clips": "A", "maxDistance": -1}}})", "positive"},
                      BadTable{R"({"items": {"X": {"clips": "A", "minDistance": 9, "maxDistance": 3}}})", "below"},
                      BadTable{R"({"items": {"X": {"clips": "A", "volum": 1}}})", "unknown key \"volum\""}));

TEST(AudioToolkit, AnUnknownNameWarnsOncePerNameAndPlaysNothing) {
  AudioToolkit::ClearItems();
  AudioDeviceConfig c;
  c.backend = AudioBackend::Loopback;
  World world;
  AudioDevice device(world, c);
  // Created after the device, so that messages from its construction are not counted.
  LogCapture log;
  EXPECT_FALSE(AudioToolkit::Play("Cat_Woof"));
  // The overload with a position shares the memory of names already reported, so three failed
  // calls with two names give two warnings.
  EXPECT_FALSE(AudioToolkit::Play("Cat_Woof", {1, 2, 3}));
  EXPECT_FALSE(AudioToolkit::Play("Dog_Meow"));
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  EXPECT_TRUE(log.Contains("\"Cat_Woof\" does not exist", LogLevel::Warning));
  EXPECT_EQ(device.PlayingOneShots(), 0);
  EXPECT_EQ(test::Rms(device.Render(2000)), 0.0f);
}

TEST(AudioToolkit, PicksClipsAndPitchesFromTheItemRepeatably) {
  AudioClipLibrary::Add(test::Sine("Low", 200, 0.3f));
  AudioClipLibrary::Add(test::Sine("High", 800, 0.3f));
  AudioToolkit::AddItem({"Mix", {"Low", "High"}, 1.0f, 1.0f, 1.0f, false, "sfx", 1, 50});
  AudioDeviceConfig c;
  c.backend = AudioBackend::Loopback;
  c.loopbackRate = 44100;
  World world;
  AudioDevice device(world, c);
  // Reseeds, plays the item twelve times and notes which clip was heard each time. Running it
  // twice from one seed shows that the picks depend on nothing else.
  auto sequence = [&] {
    AudioToolkit::Seed(42);
    std::vector<int> heard;
    for (int i = 0; i < 12; ++i) {
      // Only one tone may sound while the frequency is measured.
      device.StopOneShots();
      AudioToolkit::Play("Mix");
      float f = test::Frequency(test::Channel(device.Render(4410), 0), 44100);
      // The clips are at 200 and 800 Hz and this item has a fixed pitch of 1, so 500 Hz separates
      // them clearly.
      heard.push_back(f < 500 ? 0 : 1);
    }
    return heard;
  };
  auto a = sequence();
  EXPECT_EQ(a, sequence()) << "same seed, same picks";
  EXPECT_NE(std::count(a.begin(), a.end(), 0), 0) << "both clips get picked";
  EXPECT_NE(std::count(a.begin(), a.end(), 1), 0);

  // A pitch range spreads the frequency within its bounds.
  AudioToolkit::AddItem({"Wobble", {"Low"}, 1.0f, 0.8f, 1.25f, false, "sfx", 1, 50});
  // The start values lie outside any possible reading, so the first one replaces both.
  float lo = 1e9f, hi = 0;
  for (int i = 0; i < 16; ++i) {
    device.StopOneShots();
    AudioToolkit::Play("Wobble");
    // Measures 0.2 s; even at the highest pitch of 1.25 the 0.3 s clip lasts 0.24 s, so it does
    // not end early.
    float f = test::Frequency(test::Channel(device.Render(8820), 0), 44100);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  // The 200 Hz clip may range from 160 to 250 Hz, with 3 Hz allowed for measuring.
  EXPECT_GE(lo, 200 * 0.8f - 3);
  EXPECT_LE(hi, 200 * 1.25f + 3);
  // Without this check a pitch stuck at one value inside the range would pass.
  EXPECT_GT(hi - lo, 10.0f);
  AudioToolkit::ClearItems();
  AudioClipLibrary::Clear();
}

TEST(AudioToolkit, TheGameItemTableLoadsAndEveryClipExists) {
  ASSERT_TRUE(AudioToolkit::LoadItems(kAssets / "items.json"));
  // Clips are looked up by name below this folder, so it has to be set before the first Get.
  AudioClipLibrary::SetRoot(kAssets);
  for (const char* name :
       {"Cat_Meow", "Vehicle_Horn", "Object_Collision", "UI_Click", "UI_Gain_Point", "UI_Level_Up", "UI_Reward"}) {
    SCOPED_TRACE(name);
    const AudioItem* item = AudioToolkit::FindItem(name);
    ASSERT_NE(item, nullptr);
    for (const std::string& clipName : item->clips) {
      auto clip = AudioClipLibrary::Get(clipName);
      ASSERT_NE(clip, nullptr) << clipName;
      if (item->spatial) {
        // OpenAL does not position buffers with more than one channel, so a stereo clip would play
        // without distance or direction.
        EXPECT_EQ(clip->Channels(), 1) << clipName << " is positional, so mono";
      }
    }
  }
  // Every clip the table names, not just the fixed ones.
  for (const std::string& name : AudioToolkit::ItemNames())
    for (const std::string& clipName : AudioToolkit::FindItem(name)->clips)
      EXPECT_NE(AudioClipLibrary::Get(clipName), nullptr) << name << ": " << clipName;
  AudioToolkit::ClearItems();
  AudioClipLibrary::Clear();
  // The root is static as well and must not keep pointing into the source tree for later tests.
  AudioClipLibrary::SetRoot("assets/audio");
}

TEST(AudioToolkit, GlobalVolumeIsClamped) {
  AudioToolkit::SetGlobalVolume(3.0f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 1.0f);
  AudioToolkit::SetGlobalVolume(-2.0f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.0f);
  // NaN compares false with both bounds, so a plain clamp could let it through and spoil every
  // volume multiplied by it.
  AudioToolkit::SetGlobalVolume(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.0f);
  AudioToolkit::SetGlobalVolume(1.0f);
}

}  // namespace
