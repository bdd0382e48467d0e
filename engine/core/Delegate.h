#pragma once
// Typed multicast delegate without results. Handlers are added with a key
// (usually the subscriber's address) so the subscriber can remove exactly its
// own handler when it is disabled. Raising iterates a copy, so a handler may
// add or remove handlers (including itself) while it runs.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zb {

template <typename... Args>
class Delegate {
 public:
  using Handler = std::function<void(Args...)>;

  /// Adds a handler under `key`; returns the key. Key 0 means "anonymous":
  /// a fresh key is made and returned.
  uintptr_t Add(Handler handler, uintptr_t key = 0) {
    if (key == 0) key = ++m_nextAnon | kAnonBit;
    m_handlers.push_back({key, std::move(handler)});
    return key;
  }
  template <typename T>
  uintptr_t Add(const T* owner, Handler handler) {
    return Add(std::move(handler), reinterpret_cast<uintptr_t>(owner));
  }

  /// Removes every handler added under `key`.
  void Remove(uintptr_t key) {
    std::erase_if(m_handlers, [key](const Entry& e) { return e.key == key; });
  }
  template <typename T>
  void Remove(const T* owner) {
    Remove(reinterpret_cast<uintptr_t>(owner));
  }

  void Clear() { m_handlers.clear(); }
  bool Empty() const { return m_handlers.empty(); }
  size_t Count() const { return m_handlers.size(); }
  bool Has(uintptr_t key) const {
    for (auto& e : m_handlers)
      if (e.key == key) return true;
    return false;
  }

  void Invoke(Args... args) const {
    auto copy = m_handlers;
    for (auto& e : copy) e.fn(args...);
  }
  void operator()(Args... args) const { Invoke(args...); }

 private:
  static constexpr uintptr_t kAnonBit = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
  struct Entry {
    uintptr_t key;
    Handler fn;
  };
  std::vector<Entry> m_handlers;
  uintptr_t m_nextAnon = 0;
};

}  // namespace zb
