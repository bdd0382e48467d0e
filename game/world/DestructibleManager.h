#pragma once
// The level's single driver of every knock-over object: one per-frame call
// here runs all their visibility checks, instead of one callback per object.

#include <vector>

#include "engine/anim/ParticleSystem.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::game {

class Destructible;

class DestructibleManager : public Behaviour {
  ZB_COMPONENT(DestructibleManager)

 public:
  /// The level's manager; looked up among the loaded objects when none has
  /// registered yet. Null when the scene has none.
  static DestructibleManager* Instance();
  /// The registered manager without a lookup (null once it is destroyed).
  static DestructibleManager* Existing();

  /// Appends `d` (registration order is the order of the per-frame checks).
  void Add(Destructible* d);
  /// Removes the first occurrence of `d`, if any.
  void Remove(Destructible* d);
  const std::vector<Destructible*>& Destructibles() const { return m_destructibles; }

  /// A short puff of dust at a knock's contact point (one shared emitter).
  void Puff(const Vector3& at);
  /// The shared emitter, made on the first puff.
  ParticleSystem* PuffEmitter() const { return m_puff.Get(); }

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  std::vector<Destructible*> m_destructibles;
  Ref<ParticleSystem> m_puff;
};

}  // namespace zb::game
