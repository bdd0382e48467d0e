#include "game/world/DestructibleManager.h"

#include <algorithm>

#include "engine/core/World.h"
#include "game/session/GameManager.h"
#include "game/world/Destructible.h"

namespace zb::game {

DestructibleManager* DestructibleManager::Instance() {
  if (!m_instance) {
    World* w = World::Current();
    m_instance = w ? w->FindObjectOfType<DestructibleManager>() : nullptr;
  }
  return m_instance;
}

void DestructibleManager::Add(Destructible* d) { m_destructibles.push_back(d); }

void DestructibleManager::Remove(Destructible* d) {
  auto it = std::find(m_destructibles.begin(), m_destructibles.end(), d);
  if (it != m_destructibles.end()) m_destructibles.erase(it);
}

void DestructibleManager::Awake() { m_instance = this; }

void DestructibleManager::OnDestroy() {
  if (m_instance == this) m_instance = nullptr;
}

void DestructibleManager::Update() {
  GameManager* gm = GameManager::Instance();
  if (!gm || !gm->MainCamera) return;
  // A check never adds or removes destructibles, so the list is stable here.
  for (Destructible* d : m_destructibles) d->CustomUpdate();
}

}  // namespace zb::game
