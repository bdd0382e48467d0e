/*
 * Forwards each agent call to the NavMeshImpl of the current NavMesh, which is looked up again on
 * every call, so no pointer to it is kept here. The state shared with it is the AgentRec behind
 * m_rec, which this code reads but does not write itself. Calls that need the mesh check both
 * pointers first and otherwise return a neutral answer such as false, zero or Invalid.
 */
#include "engine/nav/NavMeshAgent.h"

#include "engine/core/GameObject.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/detail/NavMeshImpl.h"

namespace zb {

bool NavMeshAgent::SetDestination(const Vector3& target) {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  if (!m_rec || !impl) return false;
  return impl->SetDestination(m_rec, target);
}

// Needs only the record, not a mesh lookup; without a target it falls back to the transform's
// position.
Vector3 NavMeshAgent::destination() const {
  if (m_rec && m_rec->hasTarget) return m_rec->target;
  return transform()->position();
}

void NavMeshAgent::ResetPath() {
  if (detail::NavMeshImpl* impl = detail::NavAccess::Current(); impl && m_rec) impl->ResetPath(m_rec);
}

bool NavMeshAgent::Warp(const Vector3& position) {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  if (!m_rec || !impl) return false;
  return impl->Warp(m_rec, position);
}

Vector3 NavMeshAgent::velocity() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  // Null without a mesh, a record or a place in the crowd; all three read as zero velocity.
  const dtCrowdAgent* ag = impl && m_rec ? impl->CrowdAgent(m_rec) : nullptr;
  return ag ? Vector3{ag->vel[0], ag->vel[1], ag->vel[2]} : Vector3::Zero();
}

float NavMeshAgent::remainingDistance() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  return impl && m_rec ? impl->RemainingDistance(m_rec) : 0.0f;
}

bool NavMeshAgent::hasPath() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  const dtCrowdAgent* ag = impl && m_rec ? impl->CrowdAgent(m_rec) : nullptr;
  // A valid crowd path is not enough: the record must still hold a target and not have arrived.
  return ag && m_rec->hasTarget && !m_rec->arrived && ag->targetState == DT_CROWDAGENT_TARGET_VALID;
}

bool NavMeshAgent::pathPending() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  if (!impl || !m_rec || !m_rec->hasTarget) return false;
  // Tested before the crowd state, because a dirty target still has to be requested and that state
  // cannot describe it yet.
  if (m_rec->targetDirty) return true;
  const dtCrowdAgent* ag = impl->CrowdAgent(m_rec);
  if (!ag || m_rec->arrived) return false;
  return ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
         ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
         ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

NavMeshPathStatus NavMeshAgent::pathStatus() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  if (!m_rec || !impl) return NavMeshPathStatus::Invalid;
  // Comes before the hasTarget test, or a refused destination that left no target would read as
  // Complete.
  if (m_rec->invalid) return NavMeshPathStatus::Invalid;
  const dtCrowdAgent* ag = impl->CrowdAgent(m_rec);
  if (!m_rec->hasTarget || !ag) return NavMeshPathStatus::Complete;  // no path asked for
  if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) return NavMeshPathStatus::Invalid;
  // The crowd's own flag counts only once its path is valid; until then the record's flag answers.
  bool partial = ag->targetState == DT_CROWDAGENT_TARGET_VALID ? ag->partial : m_rec->partial;
  return partial ? NavMeshPathStatus::Partial : NavMeshPathStatus::Complete;
}

bool NavMeshAgent::isOnNavMesh() const {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  return impl && m_rec && impl->CrowdAgent(m_rec) != nullptr;
}

// The stopped flag is not visited, so it does not travel with the designer fields.
void NavMeshAgent::Reflect(FieldVisitor& v) {
  v.Field("Speed", Speed);
  v.Field("Acceleration", Acceleration);
  v.Field("AngularSpeed", AngularSpeed);
  v.Field("StoppingDistance", StoppingDistance);
  v.Field("Radius", Radius);
  v.Field("Height", Height);
  v.Field("BaseOffset", BaseOffset);
  v.Field("AreaMask", AreaMask);
  v.Field("ObstacleAvoidance", ObstacleAvoidance);
  v.Field("UpdatePosition", UpdatePosition);
  v.Field("UpdateRotation", UpdateRotation);
}

void NavMeshAgent::OnActiveChanged(bool activeInHierarchy) {
  detail::NavMeshImpl* impl = detail::NavAccess::Current();
  // With no current mesh nothing is registered here, and m_rec is left as it was.
  if (!impl) return;
  if (activeInHierarchy)
    impl->AddAgent(this);
  else
    impl->RemoveAgent(this);
}

void NavMeshAgent::OnDetach() {
  if (detail::NavMeshImpl* impl = detail::NavAccess::Current()) impl->RemoveAgent(this);
}

}  // namespace zb
