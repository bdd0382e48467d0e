#pragma once
// The one place that polls SDL's event queue. Window, input and UI listen
// here; quit, focus and pause events also reach the world's behaviours.

#include <functional>

union SDL_Event;

namespace zb {

class EventPump {
 public:
  using Listener = std::function<void(const SDL_Event&)>;

  static int AddListener(Listener listener);
  static void RemoveListener(int id);
  /// Polls every pending event and hands each to the listeners in the order
  /// they were added. Focus gained/lost and app background/foreground events
  /// go to World::SendApplicationFocus / SendApplicationPause.
  static void Pump();
  /// A quit event arrived (window closed, SIGINT in SDL).
  static bool QuitRequested();
  static void RequestQuit();
};

}  // namespace zb
