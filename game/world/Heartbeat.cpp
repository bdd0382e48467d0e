/*
 * Each frame, measures how far the local cat is from the nearest active person and turns that
 * distance into the audio source's volume.
 */
#include "game/world/Heartbeat.h"

#include <algorithm>

#include "engine/audio/AudioSource.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "game/pet/PetController.h"
#include "game/session/GameManager.h"
#include "game/world/EnemyHuman.h"

namespace zb::game {

float Heartbeat::VolumeAt(float distance) {
  // The ramp is linear: 4.5 units gives (9 - 4.5) / 9 = 0.5. The clamp also turns the huge
  // distance returned when nobody is active into 0, so an empty house is silent.
  return std::clamp((kSilentDistance - distance) / kSilentDistance, 0.0f, 1.0f);
}

float Heartbeat::NearestHumanDistance(const Vector3& position) {
  float best = std::numeric_limits<float>::max();
  for (EnemyHuman* h : EnemyHuman::AllHumans) {
    if (!h || !h->gameObject()->activeInHierarchy()) continue;
    best = std::min(best, Vector3::Distance(position, h->transform()->position()));
  }
  return best;
}

AudioSource* Heartbeat::Source() const { return m_audioSrc.Get(); }

void Heartbeat::Awake() {
  m_audioSrc = GetComponent<AudioSource>();
  // Starts muted, since Update leaves the volume alone until there is a local cat.
  if (AudioSource* src = m_audioSrc.Get())
    src->SetVolume(0.0f);
  else
    Log::Write(LogLevel::Warning, gameObject()->Path(), "Heartbeat has no AudioSource; it stays silent.");
}

void Heartbeat::Update() {
  PetController* pet = GameManager::LocalCat();
  AudioSource* src = m_audioSrc.Get();
  if (!pet || !src) return;  // no cat yet: the volume stays as it was
  src->SetVolume(VolumeAt(NearestHumanDistance(pet->transform()->position())));
}

}  // namespace zb::game
