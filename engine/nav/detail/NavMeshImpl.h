#pragma once
// Internal to engine/nav: the Recast/Detour side of NavMesh. Never include
// this from a public header.

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <array>
#include <map>
#include <memory>
#include <optional>

#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"

namespace zb::detail {

struct NavDeleter {
  void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
  void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
  void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
};

/// A registered agent.
struct AgentRec {
  NavMeshAgent* agent = nullptr;
  uint32_t id = 0;
  int crowdIndex = -1;  ///< -1: not placed on the mesh
  bool hasTarget = false;
  bool targetDirty = false;  ///< must be (re)requested from the crowd
  bool invalid = false;      ///< the last destination could not be used
  bool arrived = false;
  bool partial = false;  ///< the path (while valid) does not reach the destination
  Vector3 target;        ///< on the mesh
  dtPolyRef targetRef = 0;
  uint64_t version = 0;  ///< transform version after our last write
  Vector3 position;      ///< transform position after our last write
  dtCrowdAgentParams applied{};
};

class NavMeshImpl {
 public:
  NavMeshImpl(int maxAgents) : m_maxAgents(maxAgents) { m_areaCost.fill(1.0f); }
  ~NavMeshImpl();

  bool Bake(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings);
  void Clear();
  bool IsBaked() const { return m_nav != nullptr; }

  std::optional<NavMeshHit> Sample(const Vector3& source, float maxDistance, int areaMask) const;
  NavMeshPath Path(const Vector3& from, const Vector3& to, int areaMask) const;
  void SetAreaCost(int area, float cost);

  void AddAgent(NavMeshAgent* a);
  void RemoveAgent(NavMeshAgent* a);
  void DetachAll();
  void Step(float dt);
  size_t AgentCount() const { return m_agents.size(); }

  // Agent calls.
  bool SetDestination(AgentRec* r, const Vector3& target);
  void ResetPath(AgentRec* r);
  bool Warp(AgentRec* r, const Vector3& position);
  const dtCrowdAgent* CrowdAgent(const AgentRec* r) const;
  float RemainingDistance(const AgentRec* r) const;

  NavMeshBuildSettings settings;
  NavMeshBakeStats stats;

 private:
  dtQueryFilter MakeFilter(int areaMask) const;
  int FilterSlot(int areaMask);
  dtCrowdAgentParams ParamsFor(NavMeshAgent* a);
  bool Place(AgentRec* r, const Vector3& position);
  void Unplace(AgentRec* r);
  bool Nearest(const Vector3& p, const float* halfExtents, const dtQueryFilter& filter, dtPolyRef& ref,
               Vector3& nearest) const;
  void RequestTarget(AgentRec* r);

  int m_maxAgents;
  std::unique_ptr<dtNavMesh, NavDeleter> m_nav;
  std::unique_ptr<dtNavMeshQuery, NavDeleter> m_query;
  std::unique_ptr<dtCrowd, NavDeleter> m_crowd;
  std::array<float, NavMesh::kMaxAreas> m_areaCost;
  std::array<int, DT_CROWD_MAX_QUERY_FILTER_TYPE> m_filterMasks{};  ///< area mask of each crowd filter slot
  int m_filterCount = 0;
  std::map<uint32_t, std::unique_ptr<AgentRec>> m_agents;
  uint32_t m_nextId = 1;
};

/// How agents reach the crowd of the current World's NavMesh (null when
/// there is none).
struct NavAccess {
  static NavMeshImpl* Current() {
    NavMesh* mesh = NavMesh::Current();
    return mesh ? &mesh->Impl() : nullptr;
  }
};

}  // namespace zb::detail
