#include "engine/platform/EventPump.h"

#include <SDL.h>

#include <map>

#include "engine/core/World.h"

namespace zb {
namespace {
struct PumpState {
  std::map<int, EventPump::Listener> listeners;
  int nextId = 1;
  bool quit = false;
};
PumpState& State() {
  static PumpState s;
  return s;
}
}  // namespace

int EventPump::AddListener(Listener listener) {
  int id = State().nextId++;
  State().listeners.emplace(id, std::move(listener));
  return id;
}

void EventPump::RemoveListener(int id) { State().listeners.erase(id); }

bool EventPump::QuitRequested() { return State().quit; }
void EventPump::RequestQuit() { State().quit = true; }

void EventPump::Pump() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    World* w = World::Current();
    switch (ev.type) {
      case SDL_QUIT: State().quit = true; break;
      case SDL_APP_WILLENTERBACKGROUND:
        if (w) w->SendApplicationPause(true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        if (w) w->SendApplicationPause(false);
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && w) w->SendApplicationFocus(true);
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && w) w->SendApplicationFocus(false);
        break;
      default: break;
    }
    auto listeners = State().listeners;  // a listener may unsubscribe
    for (auto& [id, fn] : listeners) fn(ev);
  }
}

}  // namespace zb
