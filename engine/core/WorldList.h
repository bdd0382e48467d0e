#pragma once
// Per-world lists of live components (cameras, lights, canvases, audio
// sources, the game's cats and people ...). A component joins the list of the
// world its object belongs to; readers get the active world's list, so a
// world's renderer, UI or game code never sees another world's objects.
// Without an active world (loose code in tools and tests) the lists read as
// one list of components that have no world.

#include <cstddef>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace zb {

template <typename T>
class WorldList {
 public:
  /// The active world's items.
  static const std::vector<T*>& Active() {
    World* w = World::Current();
    if (!w) return Loose();
    const Items* items = w->Service<Items>();
    return items ? items->list : Empty();
  }
  /// The list of the world `item`'s object belongs to, for adding and removing.
  static std::vector<T*>& Of(const Component& item) {
    World* w = item.gameObject() ? item.gameObject()->world() : nullptr;
    if (!w) w = World::Current();
    return w ? w->OwnedService<Items>().list : Loose();
  }

 private:
  struct Items {
    std::vector<T*> list;
  };
  static std::vector<T*>& Loose() {
    static std::vector<T*> loose;
    return loose;
  }
  static const std::vector<T*>& Empty() {
    static const std::vector<T*> empty;
    return empty;
  }
};

/// A static member that reads as the active world's list of T, for the
/// game's named lists (`EnemyHuman::AllHumans`, `PetController::AllPets`).
template <typename T>
struct WorldListView {
  const std::vector<T*>& Get() const { return WorldList<T>::Active(); }
  operator const std::vector<T*>&() const { return Get(); }
  typename std::vector<T*>::const_iterator begin() const { return Get().begin(); }
  typename std::vector<T*>::const_iterator end() const { return Get().end(); }
  size_t size() const { return Get().size(); }
  bool empty() const { return Get().empty(); }
  T* operator[](size_t i) const { return Get()[i]; }
  friend bool operator==(const WorldListView& a, const std::vector<T*>& b) { return a.Get() == b; }
};

}  // namespace zb
