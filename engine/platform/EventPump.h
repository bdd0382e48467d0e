#pragma once
// The one place that polls SDL's event queue: a service of the world it
// serves, pumping at the start of that world's Events phase. The world's
// Window, input and UI listen here; quit, focus and pause events also reach
// the world's behaviours.

#include <functional>
#include <map>

union SDL_Event;

namespace zb {

class World;

class EventPump {
 public:
  using Listener = std::function<void(const SDL_Event&)>;

  /// Runs in FramePhase::Events at this order, before everything that reads
  /// what it brought (input latches at InputSystem::kLatchHookOrder).
  static constexpr int kPumpHookOrder = -100;

  /// Joins `world` and pumps once per frame of it. A world has one pump: a
  /// second one is refused with a logged error and stays out of the frame.
  explicit EventPump(World& world);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  /// The current world's pump, or null.
  static EventPump* Current();

  int AddListener(Listener listener);
  void RemoveListener(int id);
  /// Listens to `world`'s pump; 0 when the world has none.
  static int Listen(World& world, Listener listener);
  /// Stops listening, if `world` still has the pump (the pump may be gone
  /// first; then there is nothing to remove).
  static void StopListening(World& world, int id);
  /// Polls every pending event. Each goes to the world's Window, then to the
  /// listeners in the order they were added. Focus gained/lost and app
  /// background/foreground events go to World::SendApplicationFocus /
  /// SendApplicationPause.
  void Pump();
  /// A quit event arrived (window closed, SIGINT in SDL).
  bool QuitRequested() const { return m_quit; }
  void RequestQuit() { m_quit = true; }

 private:
  World* m_world = nullptr;
  int m_hookId = 0;
  std::map<int, Listener> m_listeners;
  int m_nextId = 1;
  bool m_quit = false;
};

}  // namespace zb
