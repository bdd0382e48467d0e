// The music player that outlives scenes, and the settings screen: volumes
// take effect at once and survive a restart, opening shows exactly what is
// stored, the chat switch, fullscreen and shadows under keys of their own.
#include "test_ConsentFixture.h"
#include "test_MenuFixture.h"

#include <filesystem>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/Time.h"
#include "engine/platform/Window.h"
#include "engine/render/Light.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/audio/MenuSettings.h"
#include "game/audio/MusicManager.h"
#include "game/audio/QualitySettings.h"
#include "game/localisation/Loc.h"
#include "game/progression/GameSettings.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Builds a music player and a settings screen by hand in the front fixture's world. The global
// volume is static state outside that world, so it is set to 1 before and after each test;
// otherwise one test's sound slider would carry over into the next.
class MusicTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    AudioToolkit::SetGlobalVolume(1.0f);
  }
  void TearDown() override {
    AudioToolkit::SetGlobalVolume(1.0f);
    FrontFixture::TearDown();
  }
  // Returns the player still dormant. It reads the stored volumes and starts playing only once the
  // test calls Awaken on its object, so settings must be stored before that call.
  MusicManager* MakeMusic(const char* name, Transform* parent = nullptr) {
    GameObject* go = world.CreateDormant(world.ActiveScene(), name, parent);
    auto* src = go->AddComponent<AudioSource>();
    src->Clip = "Music_Loop";
    src->Loop = true;
    auto* m = go->AddComponent<MusicManager>();
    return m;
  }
  // Builds Menu/Settings with its three toggles and two sliders, wires them and wakes the tree
  // once at the end. Values the screen should show must be stored before Show, which the test
  // calls itself.
  MenuSettings* MakeSettings() {
    Scene& s = world.ActiveScene();
    GameObject* root = world.CreateDormant(s, "Menu");
    GameObject* screen = world.CreateDormant(s, "Settings", root->transform());
    // Switched off before the tree wakes, so that waking the root does not open the screen.
    screen->SetActive(false);
    auto* ms = screen->AddComponent<MenuSettings>();
    music = world.CreateDormant(s, "Music", screen->transform())->AddComponent<Slider>();
    sound = world.CreateDormant(s, "Sound", screen->transform())->AddComponent<Slider>();
    chat = world.CreateDormant(s, "Chat", screen->transform())->AddComponent<Toggle>();
    fullscreen = world.CreateDormant(s, "Fullscreen", screen->transform())->AddComponent<Toggle>();
    shadows = world.CreateDormant(s, "Shadows", screen->transform())->AddComponent<Toggle>();
    // As the scene file binds them.
    music->OnValueChanged.Bindings = {"Menu/Settings/MenuSettings.AdjustMusicVol"};
    // The binding is text: object path, component, then method. It resolves only while the objects
    // above are named "Menu" and "Settings", so renaming either one cuts the slider off from its
    // setting.
    sound->OnValueChanged.Bindings = {"Menu/Settings/MenuSettings.AdjustSoundVol"};
    ms->SliderMusicVol = music;
    ms->SliderSoundVol = sound;
    ms->ToggleChat = chat;
    ms->ToggleFullscreen = fullscreen;
    ms->ToggleShadows = shadows;
    // Comes last so that the screen wakes with its references already set.
    world.Awaken(root);
    return ms;
  }
  // Filled by MakeSettings and null until then. The objects belong to the world, so the pointers
  // must not be used once it has dropped them.
  Slider *music = nullptr, *sound = nullptr;
  Toggle *chat = nullptr, *fullscreen = nullptr, *shadows = nullptr;
};

TEST_F(MusicTest, StartsOnceAtTheStoredVolumesAndOutlivesScenes) {
  GameSettings::SetMusicVolume(0.4f);
  GameSettings::SetSoundVolume(0.3f);
  GameObject* parent = world.CreateGameObject("Systems");
  // Given a parent on purpose: the player has to detach itself from "Systems" when it wakes, which
  // the parent check below shows.
  MusicManager* m = MakeMusic("Music", parent->transform());
  world.Awaken(m->gameObject());
  ASSERT_EQ(MusicManager::Instance(), m);
  ASSERT_NE(m->Source(), nullptr);
  EXPECT_TRUE(m->Source()->isPlaying());
  EXPECT_FLOAT_EQ(m->Source()->volume(), 0.4f);
  // The two settings land in different places: the music volume on the player's own source, the
  // sound volume on the global volume.
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.3f);
  EXPECT_EQ(m->transform()->parent(), nullptr) << "detached so it can survive";

  world.LoadSceneImmediate("Menu");
  EXPECT_EQ(MusicManager::Instance(), m);
  EXPECT_TRUE(m->Source()->isPlaying());

  // A scene that brings its own music object: the first keeps playing.
  MusicManager* second = MakeMusic("Music2");
  world.Awaken(second->gameObject());
  // The duplicate is looked for only after a frame has run, which gives its removal time to take
  // effect.
  Frames(1);
  EXPECT_EQ(world.Find("Music2"), nullptr);
  EXPECT_EQ(MusicManager::Instance(), m);
  EXPECT_TRUE(m->Source()->isPlaying());
}

TEST_F(MusicTest, OpeningShowsTheStoredValuesAndLeavesThemAsTheyWere) {
  GameSettings::SetMusicVolume(0.25f);
  GameSettings::SetSoundVolume(0.75f);
  GameSettings::SetChatEnabled(true);
  MenuSettings* ms = MakeSettings();
  ms->Show();
  EXPECT_TRUE(ms->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(music->Value, 0.25f);
  EXPECT_FLOAT_EQ(sound->Value, 0.75f);
  EXPECT_TRUE(chat->IsOn);
  // Neither fullscreen nor shadows was stored, so these two show the defaults: a window, with
  // shadows on.
  EXPECT_FALSE(fullscreen->IsOn);
  EXPECT_TRUE(shadows->IsOn);
  ms->Close();
  EXPECT_FALSE(ms->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.25f);
  EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.75f);
  EXPECT_TRUE(GameSettings::ChatEnabled());
  // Asks for the key and not the value, since a row holding 0 would also read as "not fullscreen"
  // and hide an unwanted write.
  EXPECT_FALSE(Store().Has(QualitySettings::InternalFullscreen)) << "nothing written by opening";
}

TEST_F(MusicTest, SlidersAndTogglesTakeEffectAtOnce) {
  MusicManager* m = MakeMusic("Music");
  world.Awaken(m->gameObject());
  MenuSettings* ms = MakeSettings();
  ms->Show();
  // SetValue raises OnValueChanged, and the binding carries the value to the settings screen,
  // which stores it and passes it on to the playing source.
  music->SetValue(0.2f);
  EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.2f);
  EXPECT_FLOAT_EQ(m->Source()->volume(), 0.2f) << "the music is quieter at once";
  sound->SetValue(0.6f);
  EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.6f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.6f);
  chat->SetIsOn(true);
  EXPECT_TRUE(GameSettings::ChatEnabled());
  chat->SetIsOn(false);
  EXPECT_FALSE(GameSettings::ChatEnabled());
  // Each change has already been saved by now; none waits for Close.
  EXPECT_FALSE(Store().HasUnsavedChanges());
}

TEST_F(MusicTest, ShadowsAndFullscreenHaveKeysOfTheirOwnAndReachTheLights) {
  MusicManager* m = MakeMusic("Music");
  world.Awaken(m->gameObject());
  Light* sun = world.CreateGameObject("Sun")->AddComponent<Light>();
  MenuSettings* ms = MakeSettings();
  ms->Show();
  shadows->SetIsOn(false);
  // The fallback of -1 is neither on nor off, so a missing row cannot pass for a stored 0.
  EXPECT_EQ(Store().GetInt(QualitySettings::InternalShadows, -1), 0);
  EXPECT_FALSE(sun->Shadows);
  fullscreen->SetIsOn(true);
  EXPECT_EQ(Store().GetInt(QualitySettings::InternalFullscreen, -1), 1);
  EXPECT_TRUE(QualitySettings::Fullscreen());

  // A newly loaded scene's lights follow the stored choice.
  world.LoadSceneImmediate("Menu");
  Light* later = nullptr;
  world.OnSceneLoaded.Add([&](Scene&) {});
  {
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Sun2");
    later = go->AddComponent<Light>();
    world.Awaken(go);
  }
  EXPECT_TRUE(later->Shadows) << "a light made after the load keeps its own flag";
  world.LoadSceneImmediate("Splash");
  // Apply reaches the lights that exist when it is called. That is why the light made after the
  // earlier load kept its flag, and why Apply is called again here.
  QualitySettings::Apply();
  for (Light* l : world.FindObjectsOfType<Light>(true)) EXPECT_FALSE(l->Shadows);
}

TEST_F(MusicTest, VolumesSurviveARestart) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder; the
  // remove_all below clears what an earlier run may have left.
  fs::path dir = fs::temp_directory_path() / ("zb_music_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    auto opened = SettingsStore::Open(dir / "settings.db");
    // SetMain hands back the store it replaces. It is kept so that it can be put back at the end
    // of the block.
    auto previous = SettingsStore::SetMain(std::move(opened.store));
    MenuSettings* ms = MakeSettings();
    ms->Show();
    music->SetValue(0.35f);
    sound->SetValue(0.55f);
    shadows->SetIsOn(false);
    SettingsStore::SetMain(std::move(previous));  // closes the file like an exit
  }
  {
    // A new store on the same file. The values below can come only from disk, because the first
    // store was destroyed when the block above put the previous one back.
    auto opened = SettingsStore::Open(dir / "settings.db");
    auto previous = SettingsStore::SetMain(std::move(opened.store));
    EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.35f);
    EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.55f);
    EXPECT_FALSE(QualitySettings::Shadows());
    SettingsStore::SetMain(std::move(previous));
  }
  // Only after the second store has been let go, so the database file is no longer in use.
  fs::remove_all(dir);
}

TEST(MenuSettingsText, VolumesAsWholePerCent) {
  // Rounds to the nearest whole number, so 0.254 gives 25 and 0.255 gives 26. Values outside 0 to
  // 1 are clamped, and a value that is not a number counts as 0.
  struct Case {
    float vol;
    const char* text;
  } cases[] = {{0.0f, "0%"},   {0.254f, "25%"}, {0.255f, "26%"},      {1.0f, "100%"},
               {1.5f, "100%"}, {-0.2f, "0%"},   {std::nanf(""), "0%"}};
  for (const Case& c : cases) EXPECT_EQ(MenuSettings::PercentText(c.vol), c.text) << c.vol;
}

// ---- In the real menu -------------------------------------------------------------

class MenuSettingsScreenTest : public MenuFixture {};

TEST_F(MenuSettingsScreenTest, TheSettingsButtonOpensTheStoredValuesAndChangesApplyAtOnce) {
  // Stored before LoadMenu, because the music player that comes with the menu reads the volumes as
  // it starts.
  GameSettings::SetMusicVolume(0.3f);
  GameSettings::SetSoundVolume(0.7f);
  GameSettings::SetChatEnabled(true);
  LoadMenu();
  MusicManager* music = MusicManager::Instance();
  ASSERT_NE(music, nullptr) << "the menu brings a music player when it is the first scene";
  ASSERT_NE(music->Source(), nullptr);
  EXPECT_FLOAT_EQ(music->Source()->Volume, 0.3f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.7f);

  EXPECT_FALSE(Active("Menu/Canvas/Settings"));
  ASSERT_TRUE(ClickPath("Menu/Canvas/Start/SettingsButton"));
  ASSERT_TRUE(Active("Menu/Canvas/Settings"));
  const std::string card = "Menu/Canvas/Settings/Card/";
  EXPECT_FLOAT_EQ(Get<Slider>(card + "Music/Slider")->Value, 0.3f);
  EXPECT_FLOAT_EQ(Get<Slider>(card + "Sound/Slider")->Value, 0.7f);
  EXPECT_EQ(Get<Label>(card + "Music/TxtValue")->Text, "30%");
  EXPECT_EQ(Get<Label>(card + "Sound/TxtValue")->Text, "70%");
  EXPECT_TRUE(Get<Toggle>(card + "Chat/Toggle")->IsOn);
  EXPECT_FALSE(Get<Toggle>(card + "Fullscreen/Toggle")->IsOn);
  EXPECT_TRUE(Get<Toggle>(card + "Shadows/Toggle")->IsOn);
  EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.3f) << "opening changes nothing";

  // The designer's bindings and the screen's own subscriptions.
  Get<Slider>(card + "Music/Slider")->SetValue(0.5f);
  Get<Slider>(card + "Sound/Slider")->SetValue(0.1f);
  Get<Toggle>(card + "Chat/Toggle")->SetIsOn(false);
  Get<Toggle>(card + "Shadows/Toggle")->SetIsOn(false);
  EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.5f);
  EXPECT_FLOAT_EQ(music->Source()->Volume, 0.5f);
  EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.1f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.1f);
  EXPECT_EQ(Get<Label>(card + "Music/TxtValue")->Text, "50%");
  EXPECT_FALSE(GameSettings::ChatEnabled());
  EXPECT_EQ(SettingsStore::Main().GetInt(QualitySettings::InternalShadows, -1), 0);
  EXPECT_FALSE(Get<Light>("Menu/Sun")->Shadows) << "the menu's sun drops its shadows";

  ASSERT_TRUE(ClickPath(card + "Close"));
  EXPECT_FALSE(Active("Menu/Canvas/Settings"));
  EXPECT_TRUE(Active("Menu/Canvas/Start"));
  // This fixture is not MusicTest, whose TearDown would do it, so the global volume is put back by
  // hand.
  AudioToolkit::SetGlobalVolume(1.0f);
}

TEST_F(MenuSettingsScreenTest, TheFrameRateIsChosenStoredUnderItsKeyAndPacesTheLoop) {
  Time::SetTargetFrameRate(30);
  SettingsStore::Main().SetInt(QualitySettings::InternalFrameRate, 45);  // a value no build offers
  // The stored 45 is not rounded to a neighbour such as 60; an unknown rate falls back to 30.
  EXPECT_EQ(QualitySettings::FrameRate(), 30) << "counts as the default";
  LoadMenu();
  ASSERT_TRUE(ClickPath("Menu/Canvas/Start/SettingsButton"));
  Dropdown* rates = Get<Dropdown>("Menu/Canvas/Settings/Card/FrameRate/Dropdown");
  ASSERT_NE(rates, nullptr);
  ASSERT_EQ(rates->Options.size(), 3u);
  EXPECT_EQ(rates->Options[0], "30");
  EXPECT_EQ(rates->Options[1], "60");
  // This entry is localised, so it is compared through Loc and not with a fixed English text.
  EXPECT_EQ(rates->Options[2], Loc::Text("settings.framerate.display"));
  EXPECT_EQ(rates->Value, 0);

  // The display entry is stored as 0 but sets the loop's target to -1; the other two use the same
  // number for both. The dropdown starts at index 0, so the order 1, 2, 0 makes each pick a real
  // change.
  struct Pick {
    int index, stored, target;
  } picks[] = {{1, 60, 60}, {2, 0, -1}, {0, 30, 30}};
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.index);
    rates->SetValue(p.index);
    EXPECT_EQ(SettingsStore::Main().GetInt(QualitySettings::InternalFrameRate, -9), p.stored);
    EXPECT_EQ(Time::TargetFrameRate(), p.target);
  }
  // Leaves a choice other than the default, so reopening on index 1 cannot be mistaken for a
  // fallback to 30.
  rates->SetValue(1);
  ASSERT_TRUE(ClickPath("Menu/Canvas/Settings/Card/Close"));
  ASSERT_TRUE(ClickPath("Menu/Canvas/Start/SettingsButton"));
  EXPECT_EQ(rates->Value, 1) << "opens on the stored choice";
  // Knocks the target off 60 first, so the value checked below can come only from Apply reading
  // the store.
  Time::SetTargetFrameRate(-1);
  QualitySettings::Apply();  // as every start and scene load does
  EXPECT_EQ(Time::TargetFrameRate(), 60);
  // The target is static and would otherwise stay at 60 for the tests that follow.
  Time::SetTargetFrameRate(30);
}

}  // namespace

TEST_F(MenuSettingsScreenTest, AStoredFullscreenTheSystemRefusesBecomesAStoredWindow) {
  static Window* shared = new Window();  // lives to the end, like every test window (GL driver)
  WindowOptions o;
  o.Hidden = true;
  o.VSync = false;
  o.Width = 640;
  o.Height = 480;
  // A machine without a display skips the test and does not fail it. The window is static, so a
  // repeated run in the same process finds it open and does not open it again.
  if (!shared->IsOpen() && !shared->Open(o)) GTEST_SKIP() << "no window on this machine";
  ASSERT_TRUE(shared->JoinWorld(world));
  ASSERT_EQ(Window::Main(), shared);
  ASSERT_FALSE(shared->IsFullscreen());
  SettingsStore::Main().SetInt(QualitySettings::InternalFullscreen, 1);  // stored, but the window is not
  LogCapture log;
  QualitySettings::SettleFullscreen();
  EXPECT_FALSE(QualitySettings::Fullscreen()) << "the next start opens a window";
  EXPECT_TRUE(log.Contains("Fullscreen could not be applied", LogLevel::Warning));
  log.Clear();
  // The first call stored "window", so setting and window now agree and there is nothing left to
  // warn about.
  QualitySettings::SettleFullscreen();
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << "said once";
}

TEST(WindowSizeStore, TheLastSizeComesBackAndDamagedRowsCountAsNone) {
  // No fixture stands behind this test, so it swaps in an empty store itself and puts the old one
  // back on its last line.
  auto old = SettingsStore::SetMain(SettingsStore::OpenInMemory());
  int w = 0, h = 0;
  EXPECT_FALSE(QualitySettings::WindowSize(w, h));
  QualitySettings::SetWindowSize(1100, 700);
  ASSERT_TRUE(QualitySettings::WindowSize(w, h));
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 700);
  // Each pair spoils one side only: negative width, zero height, width far too large, height far
  // too small. One bad side is enough to reject the whole size.
  for (auto [bw, bh] : {std::pair{-5, 700}, {1100, 0}, {90000, 700}, {1100, 3}}) {
    SettingsStore::Main().SetInt(QualitySettings::InternalWindowWidth, bw);
    SettingsStore::Main().SetInt(QualitySettings::InternalWindowHeight, bh);
    EXPECT_FALSE(QualitySettings::WindowSize(w, h)) << bw << "x" << bh;
  }
  SettingsStore::SetMain(std::move(old));
}
