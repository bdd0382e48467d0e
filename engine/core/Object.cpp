/*
 * Gives each Object a slot in one shared table when constructed and takes it back when destroyed.
 * A handle pairs the slot index with its generation; destruction raises the generation, so old
 * handles stop matching even after the slot is reused.
 */
#include "engine/core/Object.h"

#include <cassert>
#include <vector>

namespace zb {
namespace {

struct Slot {
  Object* object = nullptr;
  uint32_t generation = 1;
};

struct SlotTable {
  std::vector<Slot> slots;
  std::vector<uint32_t> freeList;
  size_t live = 0;
};

SlotTable& Table() {
  static SlotTable t;
  return t;
}

}  // namespace

Object::Object() {
  SlotTable& t = Table();
  if (!t.freeList.empty()) {
    m_slot = t.freeList.back();
    t.freeList.pop_back();
  } else {
    m_slot = static_cast<uint32_t>(t.slots.size());
    t.slots.push_back({});
  }
  Slot& s = t.slots[m_slot];
  s.object = this;
  m_generation = s.generation;
  ++t.live;
}

Object::~Object() {
  SlotTable& t = Table();
  Slot& s = t.slots[m_slot];
  assert(s.object == this && "object slot table corrupted");
  s.object = nullptr;
  // Generation 0 marks "never set" in Ref, so skip it on wrap-around.
  if (++s.generation == 0) s.generation = 1;
  t.freeList.push_back(m_slot);
  --t.live;
}

Object* Object::FromSlot(uint32_t slot, uint32_t generation) {
  SlotTable& t = Table();
  if (slot >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[slot];
  // Slot 3 freed at generation 1 is reused at 2, so looking up (3, 1) gives null.
  return s.generation == generation ? s.object : nullptr;
}

size_t Object::LiveCount() { return Table().live; }

}  // namespace zb
