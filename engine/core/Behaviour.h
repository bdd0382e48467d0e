#pragma once
// A component with the per-frame lifecycle:
//   Awake (on creation, if active) -> OnEnable -> Start (before its first
//   update) -> FixedUpdate / Update / LateUpdate each frame -> OnDisable ->
//   OnDestroy.
// Deactivating the object disables it and stops its routines.

#include "engine/core/Component.h"
#include "engine/core/ComponentLookup.h"
#include "engine/core/Routine.h"

namespace zb {

struct Collision;  // defined by the physics layer
class Collider;

class Behaviour : public Component {
 public:
  bool IsBehaviour() const override { return true; }

  bool enabled() const { return m_enabled; }
  void SetEnabled(bool e);
  /// Enabled and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;
  bool HasStarted() const { return m_started; }

  /// Starts a routine owned by this behaviour; it runs at once up to its
  /// first wait. Refused (null handle, log line) while the object is inactive.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle& handle);
  void StopAllRoutines();

  // Lifecycle callbacks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool hasFocus) { (void)hasFocus; }
  virtual void OnApplicationPause(bool paused) { (void)paused; }
  /// Physics contact callbacks (begin of a touching pair).
  virtual void OnCollisionEnter(const Collision& c) { (void)c; }
  virtual void OnTriggerEnter(Collider* other) { (void)other; }

 private:
  friend class World;
  /// The world of this behaviour's object, or null while it has none.
  World* OwnWorld() const;
  bool m_enabled = true;
  bool m_awoken = false;
  bool m_started = false;
  bool m_enableDelivered = false;  ///< OnEnable ran and OnDisable is owed
  bool m_registered = false;
};

}  // namespace zb
