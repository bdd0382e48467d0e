#pragma once
// The game's one-of-a-kind behaviours (GameManager, DestructibleManager,
// MusicManager ...) keep their `Instance()` accessors, but the instance is
// registered with the World it lives in, not in a static: the accessor answers
// the active World's manager (World::Current()), so with two Worlds alive each
// sees only its own, and once the manager or its World is gone the accessor
// answers null instead of a dangling pointer. An instance registers with and
// leaves the World its object belongs to.

#include "engine/core/World.h"

namespace zb::game {

template <typename T>
struct WorldInstance {
  /// The instance registered with the active World, or null.
  static T* Get() {
    World* w = World::Current();
    return w ? w->Service<T>() : nullptr;
  }
  /// Registers `self` when its World has none yet; true when `self` is the
  /// registered instance afterwards.
  static bool Claim(T* self) {
    World* w = WorldOf(self);
    if (!w) return false;
    w->AddService(self);
    return w->Service<T>() == self;
  }
  /// Registers `self` in place of any earlier one.
  static void Replace(T* self) {
    World* w = WorldOf(self);
    if (!w) return;
    if (T* old = w->Service<T>(); old && old != self) w->RemoveService(old);
    w->AddService(self);
  }
  /// Another instance is registered already (in `self`'s World).
  static bool HeldByOther(const T* self) {
    World* w = WorldOf(self);
    T* held = w ? w->Service<T>() : nullptr;
    return held && held != self;
  }
  /// Unregisters `self` if it is the registered instance.
  static void Release(T* self) {
    if (World* w = WorldOf(self)) w->RemoveService(self);
  }
  /// The registered instance or, when there is none, the first one found
  /// among the loaded objects, registered from then on (and `setUp` run on
  /// it once registered).
  static T* GetOrFind(bool includeInactive = false, void (T::*setUp)() = nullptr) {
    if (T* held = Get()) return held;
    World* w = World::Current();
    T* found = w ? w->FindObjectOfType<T>(includeInactive) : nullptr;
    if (!found) return nullptr;
    Claim(found);
    if (setUp) (found->*setUp)();
    return found;
  }

 private:
  /// The World `self`'s object belongs to; the active one for an instance
  /// not on an object.
  static World* WorldOf(const T* self) {
    const GameObject* go = self ? self->gameObject() : nullptr;
    World* w = go ? go->world() : nullptr;
    return w ? w : World::Current();
  }
};

}  // namespace zb::game
