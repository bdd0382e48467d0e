/*
 * Passes a component's enable switch and routine requests on to its object's world. Without a
 * world the switch is still stored, but no routine starts.
 */
#include "engine/core/Behaviour.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace zb {

bool Behaviour::isActiveAndEnabled() const {
  return m_enabled && gameObject() && gameObject()->m_lastActiveInHierarchy;
}

void Behaviour::SetEnabled(bool e) {
  if (m_enabled == e) return;
  m_enabled = e;
  if (World* w = OwnWorld()) w->OnBehaviourEnabledChanged(this);
}

World* Behaviour::OwnWorld() const { return gameObject() ? gameObject()->world() : nullptr; }

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  World* w = OwnWorld();
  if (!w || !routine.Valid()) return {};
  // Tests the activity behaviours were last told of, not the live hierarchy.
  if (!gameObject() || !gameObject()->m_lastActiveInHierarchy) {
    Log::Write(LogLevel::Warning, gameObject() ? gameObject()->name : "",
               "Routine not started: the object is inactive");
    return {};
  }
  return w->StartRoutine(this, std::move(routine));
}

void Behaviour::StopRoutine(RoutineHandle& handle) {
  if (World* w = OwnWorld(); w && handle.id) w->StopRoutine(handle.id);
  // The caller's handle is cleared even if no world could be asked to stop it.
  handle = {};
}

void Behaviour::StopAllRoutines() {
  if (World* w = OwnWorld()) w->StopRoutinesOf(this);
}

}  // namespace zb
