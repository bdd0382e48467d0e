/*
 * Keeps a list of raw Destructible pointers that it does not own and, once per frame, runs each
 * one's visibility check in the order they were added. It registers itself in WorldInstance on
 * Awake and releases that slot on OnDestroy. Puff serves knocks through one emitter that is built
 * on first use and then moved from contact to contact.
 */
#include "game/world/DestructibleManager.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "game/WorldInstance.h"
#include "game/session/GameManager.h"
#include "game/world/Destructible.h"

namespace zb::game {

DestructibleManager* DestructibleManager::Instance() { return WorldInstance<DestructibleManager>::GetOrFind(); }

DestructibleManager* DestructibleManager::Existing() { return WorldInstance<DestructibleManager>::Get(); }

// Duplicates are not filtered: an object added twice is checked twice per frame and needs two
// Remove calls.
void DestructibleManager::Add(Destructible* d) { m_destructibles.push_back(d); }

void DestructibleManager::Remove(Destructible* d) {
  auto it = std::find(m_destructibles.begin(), m_destructibles.end(), d);
  if (it != m_destructibles.end()) m_destructibles.erase(it);
}

void DestructibleManager::Awake() { WorldInstance<DestructibleManager>::Replace(this); }

void DestructibleManager::Puff(const Vector3& at) {
  ParticleSystem* ps = m_puff.Get();
  if (!ps) {
    World* w = World::Current();
    if (!w) return;
    GameObject* go = w->CreateGameObject("KnockPuff", transform());
    ps = go->AddComponent<ParticleSystem>();
    // At 10 particles a puff, four puffs within one 0.45 s lifetime stay under this cap.
    ps->MaxParticles = 48;
    ps->StartLifetime = 0.45f;
    ps->StartSpeed = 0.9f;
    ps->Spread = 85.0f;
    ps->EmitRadius = 0.06f;
    ps->StartSize = 0.05f;
    ps->EndSize = 0.16f;
    ps->StartColor = {0.95f, 0.92f, 0.86f, 0.8f};
    ps->EndColor = {0.95f, 0.92f, 0.86f, 0.0f};
    ps->Gravity = -0.05f;  // drifts up a little
    ps->Drag = 3.0f;
    m_puff = ps;
  }
  ps->transform()->SetPosition(at);
  ps->Emit(10);
}

void DestructibleManager::OnDestroy() { WorldInstance<DestructibleManager>::Release(this); }

void DestructibleManager::Update() {
  GameManager* gm = GameManager::Instance();
  // Without a main camera the whole pass is skipped.
  if (!gm || !gm->MainCamera) return;
  // A check never adds or removes destructibles, so the list is stable here.
  for (Destructible* d : m_destructibles) d->CustomUpdate();
}

}  // namespace zb::game
