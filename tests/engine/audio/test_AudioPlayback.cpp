// What the loopback device actually renders: sources, pitch, 3D fading,
// the volumes, and running with no device.
#include <gtest/gtest.h>

#include "AudioTestUtil.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

using namespace zb;
using namespace zb::test;

namespace {

// Renders synthetic sine clips through the loopback backend and judges the returned samples by
// level and by frequency instead of listening to them. The Loopback tests place sources in a
// world, sync it to the device and render stereo samples that are split into left and right for
// measuring. The NoDevice tests build their own world and cover fallback, the silent backend, a
// refused second device and no device at all. Volumes, toolkit items and library clips are static,
// so a test that changes them has to put them back for the next one.
constexpr int kRate = 44100;

class Loopback : public ::testing::Test {
 protected:
  // Sets the static volumes first so that no earlier test can scale the levels. The backend
  // assertion matters because a device may end up with another backend than the one asked for, and
  // then no sample would mean anything.
  void SetUp() override {
    AudioListener::SetVolume(1.0f);
    AudioToolkit::SetGlobalVolume(1.0f);
    AudioDeviceConfig c;
    c.backend = AudioBackend::Loopback;
    c.loopbackRate = kRate;
    device = std::make_unique<AudioDevice>(world, c);
    ASSERT_EQ(device->Backend(), AudioBackend::Loopback);
    listener = world.CreateGameObject("Camera")->AddComponent<AudioListener>();
  }
  // Runs while the device and the world still exist, since the fixture's members are destroyed
  // after TearDown.
  void TearDown() override {
    AudioToolkit::ClearItems();
    AudioClipLibrary::Clear();
    AudioListener::SetVolume(1.0f);
    AudioToolkit::SetGlobalVolume(1.0f);
  }
  // Builds one speaker and leaves it stopped, so a test can still set pitch, distances or looping
  // before Play.
  AudioSource* Source(std::shared_ptr<AudioClip> clip, Vector3 at = {}, bool spatial = false) {
    auto* s = world.CreateGameObject("Speaker")->AddComponent<AudioSource>();
    s->transform()->SetPosition(at);
    s->Spatial = spatial;
    s->SetClip(std::move(clip));
    return s;
  }
  /// OpenAL fades a gain change over its first mixing block (up to 2048
  /// frames); measurements after a change skip that much.
  static constexpr size_t kRampSamples = 2 * 2048;
  /// Renders `seconds` after syncing the scene to the device.
  std::vector<float> Listen(float seconds) {
    // A step of zero seconds hands new sources, positions and field values to the device without
    // moving time on.
    device->Update(0);
    return device->Render(static_cast<size_t>(seconds * kRate));
  }

  // Declared before the device, which is built on it, so that it is destroyed after the device.
  World world;
  std::unique_ptr<AudioDevice> device;
  AudioListener* listener = nullptr;
};

TEST_F(Loopback, NothingPlayingIsSilence) {
  auto out = Listen(0.1f);
  // Render counts frames but returns two samples for each: 0.1 s is 4410 frames, so 8820 values.
  ASSERT_EQ(out.size(), static_cast<size_t>(0.1f * kRate) * 2);
  EXPECT_EQ(Rms(out), 0.0f);
}

TEST_F(Loopback, ASourcePlaysItsClipAtItsPitch) {
  for (float pitch : {1.0f, 1.5f, 0.5f}) {
    SCOPED_TRACE(pitch);
    AudioSource* s = Source(Sine("A440", 440, 1.0f));
    s->SetPitch(pitch);
    s->Play();
    EXPECT_TRUE(s->isPlaying());
    auto left = Channel(Listen(0.25f), 0);
    EXPECT_GT(Rms(left), 0.05f);
    // The pitch multiplies the frequency: 440 Hz becomes 660 Hz at 1.5 and 220 Hz at 0.5.
    EXPECT_NEAR(Frequency(left, kRate), 440.0f * pitch, 4.0f);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    // Skips the first 441 samples of the channel, which is 10 ms, so only what follows the stop is
    // judged.
    EXPECT_LT(Rms(Channel(Listen(0.05f), 0), kRate / 100), 1e-4f) << "stopped means silent";
    Destroy(s->gameObject());
    // Destroy is deferred to the end of a frame, so this frame removes the speaker before the next
    // pitch is tried.
    world.Frame(0.01f);
  }
}

TEST_F(Loopback, AOneShotEndsAndALoopGoesOn) {
  AudioSource* once = Source(Sine("Short", 300, 0.1f));
  AudioSource* loop = Source(Sine("ShortLoop", 500, 0.1f));
  loop->Loop = true;
  once->Play();
  loop->Play();
  Listen(0.3f);
  // The sync after rendering lets the sources learn that their clips ran out; 0.3 s is three times
  // the length of both.
  device->Update(0);
  EXPECT_FALSE(once->isPlaying());
  EXPECT_TRUE(loop->isPlaying());
  auto left = Channel(Listen(0.2f), 0);
  EXPECT_GT(Rms(left), 0.05f);
  // The finished clip was at 300 Hz, so a reading near 500 Hz shows that it no longer adds to the
  // mix.
  EXPECT_NEAR(Frequency(left, kRate), 500.0f, 5.0f) << "only the loop is left";
}

TEST_F(Loopback, VolumeChangesWhilePlayingAndIsClamped) {
  AudioSource* s = Source(Sine("A", 440, 2.0f));
  s->Play();
  // The full level is the base for the ratios below. The three renders use 0.6 s of a 2 s clip, so
  // it cannot run out in between.
  float full = Rms(Listen(0.2f));
  s->SetVolume(0.25f);
  float quarter = Rms(Listen(0.2f), kRampSamples);  // skip OpenAL's short gain ramp
  EXPECT_NEAR(quarter / full, 0.25f, 0.02f);
  s->SetVolume(7.0f);
  EXPECT_FLOAT_EQ(s->volume(), 1.0f);
  s->SetVolume(-1.0f);
  EXPECT_FLOAT_EQ(s->volume(), 0.0f);
  s->Volume = 0.5f;  // a designer field written directly applies next frame
  // The plain field bypasses the setter, so the new value is picked up by the sync at the start of
  // Listen.
  EXPECT_NEAR(Rms(Listen(0.2f), kRampSamples) / full, 0.5f, 0.03f);
}

TEST_F(Loopback, ThreeDSoundsFadeWithDistanceAndPan) {
  auto clip = Sine("Mono", 440, 2.0f);
  // Measures one sound on its own and returns its left and right levels. The source is stopped and
  // destroyed before returning, so no earlier position leaks into the next measurement.
  auto level = [&](Vector3 at) {
    AudioSource* s = Source(clip, at, /*spatial=*/true);
    s->MinDistance = 1.0f;
    s->MaxDistance = 100.0f;
    s->Play();
    auto out = Listen(0.2f);
    s->Stop();
    Destroy(s->gameObject());
    world.Frame(0.01f);
    // The skip counts samples of a single channel here, so 4096 of 8820 frames are dropped and
    // 4724 are left to measure.
    return std::pair{Rms(Channel(out, 0), kRampSamples), Rms(Channel(out, 1), kRampSamples)};
  };
  // Straight ahead (+z) at 2 and 8 units: inverse-distance fading, 1/4.
  auto [near2l, near2r] = level({0, 0, 2});
  auto [far8l, far8r] = level({0, 0, 8});
  // With a minimum distance of 1 the gains are 1/2 and 1/8. Adding both channels keeps the panning
  // out of the ratio.
  EXPECT_NEAR((far8l + far8r) / (near2l + near2r), 0.25f, 0.02f);
  EXPECT_NEAR(near2l, near2r, near2l * 0.05f) << "ahead is centred";
  // To the listener's right.
  auto [rl, rr] = level({3, 0, 0});
  EXPECT_GT(rr, rl * 2) << "a sound on +x is heard on the right";
  // Turn the listener round: now it is on the left.
  listener->transform()->SetEulerAngles({0, 180, 0});
  // The source is at the same world position as before; only the listener's yaw of 180 degrees
  // swaps the sides.
  auto [ll, lr] = level({3, 0, 0});
  EXPECT_GT(ll, lr * 2);
}

TEST_F(Loopback, TwoDSoundsIgnoreDistance) {
  AudioSource* s = Source(Sine("A", 440, 1.0f), {0, 0, 40}, /*spatial=*/false);
  s->Play();
  float far = Rms(Listen(0.2f));
  // Moves the playing source from 40 units to 1; a spatial source would get much louder.
  s->transform()->SetPosition({0, 0, 1});
  EXPECT_NEAR(Rms(Listen(0.2f)) / far, 1.0f, 0.02f);
}

TEST_F(Loopback, ListenerVolumeZeroSilencesEverything) {
  // The values after the clip list are volume, lowest and highest pitch, spatial, category, and
  // minimum and maximum distance. The clip is named by string, so it may be added after the item
  // as long as both exist before Play.
  AudioToolkit::AddItem({"Beep", {"Beep"}, 1.0f, 1.0f, 1.0f, false, "ui", 1, 50});
  AudioClipLibrary::Add(Sine("Beep", 880, 1.0f));
  AudioSource* music = Source(Sine("Music", 220, 2.0f));
  music->Play();
  ASSERT_TRUE(AudioToolkit::Play("Beep"));
  EXPECT_GT(Rms(Listen(0.1f)), 0.05f);
  AudioListener::SetVolume(0.0f);
  EXPECT_LT(Rms(Listen(0.1f), kRampSamples), 1e-4f);
  EXPECT_TRUE(music->isPlaying()) << "muted, not stopped";
  AudioListener::SetVolume(1.0f);
  // Nothing is played again here, so the sound can only come from voices that kept running while
  // muted.
  EXPECT_GT(Rms(Listen(0.1f), kRampSamples), 0.05f);
}

TEST_F(Loopback, ItemVolumeTimesGlobalTimesListener) {
  AudioClipLibrary::Add(Sine("Tone", 440, 3.0f));
  AudioToolkit::AddItem({"Full", {"Tone"}, 1.0f, 1.0f, 1.0f, false, "sfx", 1, 50});
  AudioToolkit::AddItem({"Half", {"Tone"}, 0.5f, 1.0f, 1.0f, false, "sfx", 1, 50});
  // Stops the earlier one-shot first; otherwise two tones would overlap and the level would not
  // belong to this item.
  auto measure = [&](const char* item) {
    device->StopOneShots();
    EXPECT_TRUE(AudioToolkit::Play(item));
    return Rms(Listen(0.2f), kRampSamples);
  };
  // Taken while both volumes are still 1 from SetUp, so each case below is a plain fraction of it.
  const float reference = measure("Full");
  ASSERT_GT(reference, 0.05f);
  struct Case {
    const char* item;
    float global, listener, expected;
  };
  // The three factors multiply: item 0.5, global 0.5 and listener 0.5 give 0.125. The last case
  // checks that a single zero silences the product.
  for (Case c : {Case{"Half", 1, 1, 0.5f}, Case{"Full", 0.5f, 1, 0.5f}, Case{"Full", 1, 0.5f, 0.5f},
                 Case{"Half", 0.5f, 0.5f, 0.125f}, Case{"Full", 0, 1, 0}}) {
    SCOPED_TRACE(std::string(c.item) + " global " + std::to_string(c.global) + " listener " +
                 std::to_string(c.listener));
    AudioToolkit::SetGlobalVolume(c.global);
    AudioListener::SetVolume(c.listener);
    EXPECT_NEAR(measure(c.item) / reference, c.expected, 0.02f);
  }
}

TEST_F(Loopback, GlobalVolumeReachesSoundsAlreadyPlayingButNotPlainSources) {
  AudioClipLibrary::Add(Sine("Tone", 440, 3.0f));
  AudioToolkit::AddItem({"Long", {"Tone"}, 1.0f, 1.0f, 1.0f, false, "sfx", 1, 50});
  ASSERT_TRUE(AudioToolkit::Play("Long"));
  float before = Rms(Listen(0.2f), kRampSamples);
  AudioToolkit::SetGlobalVolume(0.0f);
  EXPECT_LT(Rms(Listen(0.2f), kRampSamples), before * 0.01f);
  device->StopOneShots();

  AudioSource* music = Source(Sine("Music", 220, 2.0f));
  AudioSource* engine = Source(Sine("Engine", 110, 2.0f));
  // The global volume is still 0 at this point, so this flag mutes the engine. Its 110 Hz tone
  // would otherwise disturb the 220 Hz reading.
  engine->UseToolkitVolume = true;
  music->Play();
  engine->Play();
  auto left = Channel(Listen(0.3f), 0);
  EXPECT_NEAR(Frequency(left, kRate), 220.0f, 3.0f) << "music stays; the engine follows the sound volume";
}

TEST_F(Loopback, OneShotsAreBoundedAndTheOldestGivesWay) {
  AudioClipLibrary::Add(Sine("Tone", 440, 2.0f));
  AudioToolkit::AddItem({"Tone", {"Tone"}, 0.1f, 1.0f, 1.0f, false, "sfx", 1, 50});
  // Playing into a full set of voices still succeeds; three times the limit is requested and the
  // count stays at the limit.
  for (int i = 0; i < 3 * AudioDevice::kMaxVoices; ++i) EXPECT_TRUE(AudioToolkit::Play("Tone"));
  EXPECT_EQ(device->PlayingOneShots(), AudioDevice::kMaxVoices);
  // Outlasts the 2 s clips, and the following Update lets the device release the finished voices.
  Listen(2.5f);
  device->Update(0);
  EXPECT_EQ(device->PlayingOneShots(), 0);
}

TEST_F(Loopback, UpdateRendersExactlyTheFrameTime) {
  device->SetCapture(true);
  for (int i = 0; i < 30; ++i) device->Update(1.0f / 30.0f);
  // Each step is 1470 frames. The tolerance of one frame in total means rounding must not build up
  // over the 30 steps.
  EXPECT_NEAR(static_cast<double>(device->Captured().size()) / 2, kRate, 1.0);
}

TEST_F(Loopback, SourceInAWorldRendersThroughTheFrameHook) {
  device->SetCapture(true);
  AudioSource* s = Source(Sine("A", 440, 1.0f), {0, 0, 1}, true);
  s->Play();
  // No test code calls Update or Render here: the world's own frame drives the device, and ten
  // frames of 0.02 s give 8820 captured frames.
  for (int i = 0; i < 10; ++i) world.Frame(0.02f);
  auto left = Channel(device->Captured(), 0);
  EXPECT_NEAR(left.size(), 0.2 * kRate, 2.0);
  EXPECT_GT(Rms(left), 0.05f);
}

TEST_F(Loopback, RenderIsDeterministic) {
  auto run = [&] {
    AudioSource* s = Source(Sine("A", 523.25f, 0.5f), {1, 0, 2}, true);
    s->SetPitch(1.1f);
    s->Play();
    auto out = Listen(0.3f);
    Destroy(s->gameObject());
    world.Frame(0.01f);
    // Renders past the destroyed source so that the second run starts from silence and not from a
    // leftover tail.
    Listen(0.3f);
    return out;
  };
  // Compares every sample for exact equality, so even a tiny rounding difference fails.
  EXPECT_EQ(run(), run());
}

TEST(NoDevice, AMissingSoundCardFallsBackWithOneLine) {
  // Has to exist before the device, because the message is logged during construction.
  LogCapture log;
  AudioDeviceConfig c;
  c.backend = AudioBackend::Device;
  c.deviceName = "zembrolt-no-such-device";
  World world;
  AudioDevice device(world, c);
  // Only rules out the requested backend; which fallback was chosen is left open.
  EXPECT_NE(device.Backend(), AudioBackend::Device);
  size_t lines = 0;
  for (auto& l : log.Lines()) lines += l.text.find("no sound device") != std::string::npos;
  EXPECT_EQ(lines, 1u);

  auto* s = world.CreateGameObject("S")->AddComponent<AudioSource>();
  s->SetClip(Sine("A", 440, 0.5f));
  s->Play();
  // Playback state has to work without a sound card, since game code may wait for a sound to end.
  EXPECT_TRUE(s->isPlaying());
  AudioClipLibrary::Add(Sine("Beep", 440, 0.1f));
  AudioToolkit::AddItem({"Beep", {"Beep"}, 1.0f, 1.0f, 1.0f, false, "ui", 1, 50});
  EXPECT_TRUE(AudioToolkit::Play("Beep"));
  AudioToolkit::ClearItems();
  AudioClipLibrary::Clear();
}

TEST(NoDevice, SilentBackendStillKeepsTime) {
  AudioDeviceConfig c;
  c.backend = AudioBackend::Silent;
  World world;
  AudioDevice device(world, c);
  ASSERT_EQ(device.Backend(), AudioBackend::Silent);
  auto* s = world.CreateGameObject("S")->AddComponent<AudioSource>();
  s->SetClip(Sine("A", 440, 0.5f));
  auto* loop = world.CreateGameObject("L")->AddComponent<AudioSource>();
  loop->SetClip(Sine("B", 440, 0.1f));
  loop->Loop = true;
  s->Play();
  loop->Play();
  EXPECT_TRUE(device.Render(100).empty());
  // Ten frames make 0.4 s, inside the 0.5 s clip; the five after them reach 0.6 s, which is past
  // its end. The looping clip has gone round several times by then.
  for (int i = 0; i < 10; ++i) world.Frame(0.04f);
  EXPECT_TRUE(s->isPlaying());
  for (int i = 0; i < 5; ++i) world.Frame(0.04f);
  EXPECT_FALSE(s->isPlaying()) << "0.6 s into a 0.5 s clip";
  EXPECT_TRUE(loop->isPlaying());
  loop->Stop();
  EXPECT_FALSE(loop->isPlaying());
}

TEST(NoDevice, ASecondDeviceInOneWorldIsRefusedAndStaysSilent) {
  World world;
  AudioDeviceConfig c;
  c.backend = AudioBackend::Loopback;
  AudioDevice first(world, c);
  ASSERT_EQ(first.Backend(), AudioBackend::Loopback);
  {
    LogCapture log;
    // Lives only inside this block, so its destruction is tested too: it must not take the first
    // device's context with it.
    AudioDevice second(world, c);
    EXPECT_TRUE(log.Contains("one AudioDevice", LogLevel::Error));
    EXPECT_EQ(second.Backend(), AudioBackend::Silent);
    EXPECT_EQ(AudioDevice::Current(), &first);
  }
  // The first still owns the OpenAL context and renders what its world plays.
  first.SetCapture(true);
  auto* s = world.CreateGameObject("S")->AddComponent<AudioSource>();
  s->SetClip(Sine("A", 440, 0.5f));
  s->Play();
  for (int i = 0; i < 5; ++i) world.Frame(0.02f);
  EXPECT_GT(Rms(Channel(first.Captured(), 0)), 0.05f);
}

TEST(NoDevice, WithoutAnyDeviceNothingFails) {
  // Also shows that earlier devices cleared the current pointer when they were destroyed.
  ASSERT_EQ(AudioDevice::Current(), nullptr);
  World world;
  auto* s = world.CreateGameObject("S")->AddComponent<AudioSource>();
  s->SetClip(Sine("A", 440, 0.5f));
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  AudioListener::SetVolume(0.3f);
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.3f) << "kept without a device";
  AudioListener::SetVolume(1.0f);
}

}  // namespace
