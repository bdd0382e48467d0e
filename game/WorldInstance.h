#pragma once
// The game's one-of-a-kind behaviours (GameManager, DestructibleManager,
// MusicManager ...) keep their `Instance()` accessors, but the instance is
// registered with the World it lives in, not in a static: each World sees only
// its own manager, and once the manager or its World is gone the accessor
// answers null instead of a dangling pointer.

#include "engine/core/World.h"

namespace zb::game {

template <typename T>
struct WorldInstance {
  /// The instance registered with the live World, or null.
  static T* Get() {
    World* w = World::Current();
    return w ? w->Service<T>() : nullptr;
  }
  /// Registers `self` when the live World has none yet; true when `self` is
  /// the registered instance afterwards.
  static bool Claim(T* self) {
    World* w = World::Current();
    if (!w) return false;
    w->AddService(self);
    return w->Service<T>() == self;
  }
  /// Registers `self` in place of any earlier one.
  static void Replace(T* self) {
    World* w = World::Current();
    if (!w) return;
    if (T* old = w->Service<T>(); old && old != self) w->RemoveService(old);
    w->AddService(self);
  }
  /// Another instance is registered already.
  static bool HeldByOther(const T* self) {
    T* held = Get();
    return held && held != self;
  }
  /// Unregisters `self` if it is the registered instance.
  static void Release(T* self) {
    if (World* w = World::Current()) w->RemoveService(self);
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
};

}  // namespace zb::game
