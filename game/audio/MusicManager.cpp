/*
 * Keeps one object alive across scene changes that plays the music and puts the stored volumes and
 * display choices into effect. Awake and a first Instance() call both lead to Init, which does its
 * work once and registers the object in WorldInstance; OnDestroy gives the registration back.
 */
#include "game/audio/MusicManager.h"

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/World.h"
#include "game/WorldInstance.h"
#include "game/audio/QualitySettings.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

MusicManager* MusicManager::Instance() { return WorldInstance<MusicManager>::GetOrFind(false, &MusicManager::Init); }

void MusicManager::Awake() {
  if (WorldInstance<MusicManager>::HeldByOther(this)) {
    World::Destroy(gameObject());
    return;
  }
  Init();
}

void MusicManager::Init() {
  // Instance() may have initialised this object before its Awake runs; the flag keeps that second
  // pass from starting the music again.
  if (m_hasInit) return;
  if (World* w = World::Current()) {
    transform()->SetParent(nullptr);
    w->DontDestroyOnLoad(gameObject());
    // The player's display choices ride along with the one object that lasts the run.
    QualitySettings::ApplyOnSceneLoads(*w);
  }
  m_hasInit = true;
  WorldInstance<MusicManager>::Claim(this);
  m_audioSrc = GetComponent<AudioSource>();
  if (AudioSource* src = m_audioSrc.Get()) {
    src->Play();
    src->SetVolume(GameSettings::MusicVolume());
  }
  AudioToolkit::SetGlobalVolume(GameSettings::SoundVolume());
}

void MusicManager::SetMusicVol(float vol) {
  if (AudioSource* src = m_audioSrc.Get()) src->SetVolume(vol);
}

void MusicManager::OnDestroy() { WorldInstance<MusicManager>::Release(this); }

}  // namespace zb::game
