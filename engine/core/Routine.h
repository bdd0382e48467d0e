#pragma once
// Resumable routines: C++20 coroutines that a behaviour owns and the world
// steps once per frame, after Update.
//
//   Routine Blink() {
//     while (true) {
//       m_light->enabled = !m_light->enabled;
//       co_await WaitForSeconds{0.5f};   // game time: stands still at scale 0
//     }
//   }
//   m_coBlink = StartRoutine(Blink());
//
// A routine runs at once up to its first wait. Waits: NextFrame{},
// WaitForSeconds{s}, WaitForSecondsRealtime{s}, WaitUntil{pred}, and another
// Routine (co_await Child()), which runs to its end first.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace zb {

struct NextFrame {};
struct WaitForSeconds {
  float seconds = 0;
};
struct WaitForSecondsRealtime {
  float seconds = 0;
};
struct WaitUntil {
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  /// What a suspended routine is waiting for.
  struct Wait {
    enum class Kind { None, NextFrame, GameSeconds, RealSeconds, Until, Child } kind = Kind::None;
    int64_t frame = 0;  ///< frame in which it suspended (NextFrame)
    double until = 0;   ///< time to reach (seconds waits)
    std::function<bool()> predicate;
    uint64_t child = 0;  ///< routine id of the awaited child
  };

  struct promise_type {
    Wait wait;
    Routine get_return_object() { return Routine{Handle::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    struct Awaiter {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<>) const noexcept {}
      void await_resume() const noexcept {}
    };
    Awaiter await_transform(NextFrame);
    Awaiter await_transform(WaitForSeconds w);
    Awaiter await_transform(WaitForSecondsRealtime w);
    Awaiter await_transform(WaitUntil w);
    Awaiter await_transform(Routine child);
  };

  Routine() = default;
  explicit Routine(Handle h) : m_handle(h) {}
  Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (m_handle) m_handle.destroy();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (m_handle) m_handle.destroy();
  }

  bool Valid() const { return static_cast<bool>(m_handle); }
  Handle Release() { return std::exchange(m_handle, {}); }

 private:
  Handle m_handle;
};

/// Returned by StartRoutine. Stopping an ended or stopped routine is harmless.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const RoutineHandle&) const = default;
};

}  // namespace zb
