#pragma once
// Walks its object along the navigation mesh towards a destination, steering
// around other agents. The agent's transform is its feet (plus BaseOffset);
// moving the transform from a script places the agent there, like Warp.
// Designer fields may change at any time; they apply at the next step.

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"
#include "engine/nav/NavMeshPath.h"

namespace zb {

namespace detail {
struct AgentRec;
class NavMeshImpl;
}  // namespace detail

class NavMeshAgent final : public Component {
  ZB_COMPONENT(NavMeshAgent)

 public:
  float Speed = 3.5f;             ///< top speed, units per second
  float Acceleration = 8.0f;      ///< units per second squared
  float AngularSpeed = 120.0f;    ///< turn towards the walking direction, degrees per second
  float StoppingDistance = 0.0f;  ///< stops this close to the destination, units
  float Radius = 0.5f;            ///< kept clear of other agents, units (at most 2)
  float Height = 2.0f;            ///< units
  float BaseOffset = 0.0f;        ///< the transform sits this far above the mesh, units
  int AreaMask = -1;              ///< areas it may walk (bit i = area i; -1 every area)
  bool ObstacleAvoidance = true;  ///< steer around other agents (they still push apart when off)
  bool UpdatePosition = true;     ///< write the position to the transform
  bool UpdateRotation = true;     ///< turn the transform towards the walking direction

  /// Plans a path to the nearest mesh point to `target`. False (and an
  /// Invalid path) when the target or the agent is not on the mesh.
  bool SetDestination(const Vector3& target);
  /// The destination on the mesh (as last set), or the agent's position.
  Vector3 destination() const;
  void ResetPath();

  bool isStopped() const { return m_stopped; }
  /// Stopping keeps the path; the agent slows down at its acceleration.
  void SetStopped(bool stopped) { m_stopped = stopped; }

  /// Places the agent at the mesh point nearest `position` at once, keeping
  /// its destination. False when there is no mesh nearby.
  bool Warp(const Vector3& position);

  Vector3 velocity() const;
  /// Along the path to the destination, units; 0 without a path.
  float remainingDistance() const;
  bool hasPath() const;
  bool pathPending() const;
  NavMeshPathStatus pathStatus() const;
  bool isOnNavMesh() const;

  void Reflect(FieldVisitor& v) override;
  void OnActiveChanged(bool activeInHierarchy) override;
  void OnDetach() override;

 private:
  friend class detail::NavMeshImpl;
  detail::AgentRec* m_rec = nullptr;
  bool m_stopped = false;
};

}  // namespace zb
