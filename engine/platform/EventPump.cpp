/*
 * Drains SDL's queue once per frame and passes each event on in a fixed order: the world's
 * application callbacks, the window, then the listeners. The constructor registers the pump as a
 * service and hooks Pump() into the frame; the destructor undoes both if the world still lives. A
 * quit event only sets a flag, to be read through QuitRequested().
 */
#include "engine/platform/EventPump.h"

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/Window.h"

namespace zb {

EventPump::EventPump(World& world) {
  if (!world.AddService(this)) {
    Log::Error("A World has one EventPump; this second one is left out of its frame");
    // m_world stays null on this path, which turns Pump() into a no-op.
    return;
  }
  m_world = &world;
  m_hookId = world.AddHook(
      FramePhase::Events, [this] { Pump(); }, kPumpHookOrder);
}

EventPump::~EventPump() {
  // The world may already be gone (tests tear worlds down first).
  if (World::IsLive(m_world)) {
    m_world->RemoveHook(m_hookId);
    m_world->RemoveService(this);
  }
}

EventPump* EventPump::Current() {
  World* world = World::Current();
  return world ? world->Service<EventPump>() : nullptr;
}

int EventPump::AddListener(Listener listener) {
  // Ids start at 1, leaving 0 free for Listen() to mean that there is no pump.
  int id = m_nextId++;
  m_listeners.emplace(id, std::move(listener));
  return id;
}

void EventPump::RemoveListener(int id) { m_listeners.erase(id); }

int EventPump::Listen(World& world, Listener listener) {
  EventPump* pump = world.Service<EventPump>();
  return pump ? pump->AddListener(std::move(listener)) : 0;
}

void EventPump::StopListening(World& world, int id) {
  if (EventPump* pump = world.Service<EventPump>(); pump && id) pump->RemoveListener(id);
}

void EventPump::Pump() {
  if (!m_world || !SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    World& w = *m_world;
    switch (ev.type) {
      case SDL_QUIT: m_quit = true; break;
      case SDL_APP_WILLENTERBACKGROUND: w.SendApplicationPause(true); break;
      case SDL_APP_DIDENTERFOREGROUND: w.SendApplicationPause(false); break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) w.SendApplicationFocus(true);
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) w.SendApplicationFocus(false);
        break;
      default: break;
    }
    if (Window* window = w.Service<Window>()) window->HandleEvent(ev);
    // The copy is taken per event: a listener removed during dispatch still gets the current
    // event, and one added then waits for the next.
    auto listeners = m_listeners;  // a listener may unsubscribe
    for (auto& [id, fn] : listeners) fn(ev);
  }
}

}  // namespace zb
