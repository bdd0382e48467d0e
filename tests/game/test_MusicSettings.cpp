// The music player that outlives scenes, and the settings screen: volumes
// take effect at once and survive a restart, opening shows exactly what is
// stored, the chat switch, fullscreen and shadows under keys of their own.
#include "test_ConsentFixture.h"

#include <filesystem>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/render/Light.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/audio/MenuSettings.h"
#include "game/audio/MusicManager.h"
#include "game/audio/QualitySettings.h"
#include "game/progression/GameSettings.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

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
  MusicManager* MakeMusic(const char* name, Transform* parent = nullptr) {
    GameObject* go = world.CreateDormant(world.ActiveScene(), name, parent);
    auto* src = go->AddComponent<AudioSource>();
    src->Clip = "Music_Loop";
    src->Loop = true;
    auto* m = go->AddComponent<MusicManager>();
    return m;
  }
  MenuSettings* MakeSettings() {
    Scene& s = world.ActiveScene();
    GameObject* root = world.CreateDormant(s, "Menu");
    GameObject* screen = world.CreateDormant(s, "Settings", root->transform());
    screen->SetActive(false);
    auto* ms = screen->AddComponent<MenuSettings>();
    music = world.CreateDormant(s, "Music", screen->transform())->AddComponent<Slider>();
    sound = world.CreateDormant(s, "Sound", screen->transform())->AddComponent<Slider>();
    chat = world.CreateDormant(s, "Chat", screen->transform())->AddComponent<Toggle>();
    fullscreen = world.CreateDormant(s, "Fullscreen", screen->transform())->AddComponent<Toggle>();
    shadows = world.CreateDormant(s, "Shadows", screen->transform())->AddComponent<Toggle>();
    // As the scene file binds them.
    music->OnValueChanged.Bindings = {"Menu/Settings/MenuSettings.AdjustMusicVol"};
    sound->OnValueChanged.Bindings = {"Menu/Settings/MenuSettings.AdjustSoundVol"};
    ms->SliderMusicVol = music;
    ms->SliderSoundVol = sound;
    ms->ToggleChat = chat;
    ms->ToggleFullscreen = fullscreen;
    ms->ToggleShadows = shadows;
    world.Awaken(root);
    return ms;
  }
  Slider *music = nullptr, *sound = nullptr;
  Toggle *chat = nullptr, *fullscreen = nullptr, *shadows = nullptr;
};

TEST_F(MusicTest, StartsOnceAtTheStoredVolumesAndOutlivesScenes) {
  GameSettings::SetMusicVolume(0.4f);
  GameSettings::SetSoundVolume(0.3f);
  GameObject* parent = world.CreateGameObject("Systems");
  MusicManager* m = MakeMusic("Music", parent->transform());
  world.Awaken(m->gameObject());
  ASSERT_EQ(MusicManager::Instance(), m);
  ASSERT_NE(m->Source(), nullptr);
  EXPECT_TRUE(m->Source()->isPlaying());
  EXPECT_FLOAT_EQ(m->Source()->volume(), 0.4f);
  EXPECT_FLOAT_EQ(AudioToolkit::GlobalVolume(), 0.3f);
  EXPECT_EQ(m->transform()->parent(), nullptr) << "detached so it can survive";

  world.LoadSceneImmediate("Menu");
  EXPECT_EQ(MusicManager::Instance(), m);
  EXPECT_TRUE(m->Source()->isPlaying());

  // A scene that brings its own music object: the first keeps playing.
  MusicManager* second = MakeMusic("Music2");
  world.Awaken(second->gameObject());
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
  EXPECT_FALSE(fullscreen->IsOn);
  EXPECT_TRUE(shadows->IsOn);
  ms->Close();
  EXPECT_FALSE(ms->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.25f);
  EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.75f);
  EXPECT_TRUE(GameSettings::ChatEnabled());
  EXPECT_FALSE(Store().Has(QualitySettings::InternalFullscreen)) << "nothing written by opening";
}

TEST_F(MusicTest, SlidersAndTogglesTakeEffectAtOnce) {
  MusicManager* m = MakeMusic("Music");
  world.Awaken(m->gameObject());
  MenuSettings* ms = MakeSettings();
  ms->Show();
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
  EXPECT_FALSE(Store().HasUnsavedChanges());
}

TEST_F(MusicTest, ShadowsAndFullscreenHaveKeysOfTheirOwnAndReachTheLights) {
  MusicManager* m = MakeMusic("Music");
  world.Awaken(m->gameObject());
  Light* sun = world.CreateGameObject("Sun")->AddComponent<Light>();
  MenuSettings* ms = MakeSettings();
  ms->Show();
  shadows->SetIsOn(false);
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
  QualitySettings::Apply();
  for (Light* l : world.FindObjectsOfType<Light>(true)) EXPECT_FALSE(l->Shadows);
}

TEST_F(MusicTest, VolumesSurviveARestart) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zb_music_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    auto opened = SettingsStore::Open(dir / "settings.db");
    auto previous = SettingsStore::SetMain(std::move(opened.store));
    MenuSettings* ms = MakeSettings();
    ms->Show();
    music->SetValue(0.35f);
    sound->SetValue(0.55f);
    shadows->SetIsOn(false);
    SettingsStore::SetMain(std::move(previous));  // closes the file like an exit
  }
  {
    auto opened = SettingsStore::Open(dir / "settings.db");
    auto previous = SettingsStore::SetMain(std::move(opened.store));
    EXPECT_FLOAT_EQ(GameSettings::MusicVolume(), 0.35f);
    EXPECT_FLOAT_EQ(GameSettings::SoundVolume(), 0.55f);
    EXPECT_FALSE(QualitySettings::Shadows());
    SettingsStore::SetMain(std::move(previous));
  }
  fs::remove_all(dir);
}

}  // namespace
