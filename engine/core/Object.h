#pragma once
// Base of everything the world owns (game objects and components), and Ref<T>,
// the generation-checked handle to keep across frames. A Ref reads as null
// once its target has been destroyed; raw pointers are for use within a call.

#include <cstdint>
#include <string>
#include <type_traits>

namespace zb {

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint32_t SlotIndex() const { return m_slot; }
  uint32_t SlotGeneration() const { return m_generation; }
  /// Destroy() was called; the object goes away at the end of the frame.
  bool IsPendingDestroy() const { return m_pendingDestroy; }

  /// Looks a slot up; null if that object is gone.
  static Object* FromSlot(uint32_t slot, uint32_t generation);
  /// Objects alive right now (for leak checks in tests).
  static size_t LiveCount();

 private:
  friend class World;
  uint32_t m_slot = 0;
  uint32_t m_generation = 0;
  bool m_pendingDestroy = false;
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) {  // NOLINT: implicit on purpose, Ref<T> r = ptr;
    if (p) {
      m_slot = static_cast<const Object*>(p)->SlotIndex();
      m_gen = static_cast<const Object*>(p)->SlotGeneration();
    }
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(o.Get()) {}

  T* Get() const {
    if (m_gen == 0) return nullptr;
    return static_cast<T*>(Object::FromSlot(m_slot, m_gen));
  }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }
  void Reset() { m_slot = m_gen = 0; }

 private:
  uint32_t m_slot = 0;
  uint32_t m_gen = 0;  // 0 = never set
};

}  // namespace zb
