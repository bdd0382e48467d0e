/*
 * Builds a walkable mesh from triangles with Recast, answers point and path queries on it with
 * Detour, and moves agents over it with a Detour crowd. NavMesh is the World-facing shell: it
 * registers as a service, hooks the physics phase and forwards to NavMeshImpl, which owns the
 * mesh, the query, the crowd and one record per agent. A bake replaces mesh, query and crowd
 * together, while agent records and their destinations survive it. In a step, component changes go
 * into the crowd, the crowd advances, and the results go back to the transforms.
 */
#include "engine/nav/NavMesh.h"

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "engine/core/FrameProfile.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/nav/detail/NavMeshImpl.h"

namespace zb {

namespace {

constexpr float kMaxAgentRadius = 2.0f;  // units; agents wider than this avoid as if this wide
constexpr int kQueryNodes = 4096;
// A route through more polygons than this is cut short; its last polygon is then not the goal's,
// so Path reports it as partial.
constexpr int kMaxPathPolys = 1024;
constexpr int kMaxCorners = 256;
constexpr int kMaxGridCells = 2048;      // per side of the single bake tile
constexpr float kArriveEpsilon = 0.05f;  // units: "at the destination"
// Nearest-polygon search box for placing agents and snapping destinations.
constexpr float kSnapExtents[3] = {2.0f, 4.0f, 2.0f};

// Recast's log, errors only, into ours.
class BuildContext : public rcContext {
 public:
  // Passing true enables the context's log; with it off, doLog would not be called and lastError
  // would stay empty.
  BuildContext() : rcContext(true) {}
  std::string lastError;

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    // Later errors overwrite earlier ones, so a failure message carries the last one. A negative
    // length would turn into a huge size_t, hence the clamp.
    if (category == RC_LOG_ERROR) lastError.assign(msg, static_cast<size_t>(std::max(0, len)));
  }
};

// Recast objects come from its own allocator and must go back through the matching free function;
// the overloads pick it by pointer type.
struct RcDeleter {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <typename T>
using RcPtr = std::unique_ptr<T, RcDeleter>;

Vector3 V(const float* p) { return {p[0], p[1], p[2]}; }

}  // namespace

// Sums the straight legs between corners. Starting at 1 keeps an empty path from indexing
// anything, so zero or one corner gives 0.
float NavMeshPath::Length() const {
  float d = 0;
  for (size_t i = 1; i < corners.size(); ++i) d += Vector3::Distance(corners[i - 1], corners[i]);
  return d;
}

namespace detail {

NavMeshImpl::~NavMeshImpl() { DetachAll(); }

// Agents can outlive this object, so their back pointers are nulled before the records they point
// to are destroyed. A later RemoveAgent then sees null and does nothing.
void NavMeshImpl::DetachAll() {
  for (auto& [id, r] : m_agents) r->agent->m_rec = nullptr;
  m_agents.clear();
  m_crowd.reset();
}

// Drops everything built from the mesh but keeps the agent records and targets, so the next bake
// can restore them. Crowd and query hold pointers into the mesh and go before it. Crowd indices
// and filter slots belong to the old crowd, so they are reset as well.
void NavMeshImpl::Clear() {
  for (auto& [id, r] : m_agents) r->crowdIndex = -1;
  m_crowd.reset();
  m_query.reset();
  m_nav.reset();
  m_filterCount = 0;
}

// =============================================================================
// Bake
// =============================================================================

bool NavMeshImpl::Bake(const NavMeshGeometry& g, const NavMeshBuildSettings& s) {
  auto t0 = std::chrono::steady_clock::now();
  // The old mesh goes before the input is checked, so a failed bake leaves no mesh at all rather
  // than a stale one.
  Clear();
  settings = s;
  stats = {};
  stats.inputTriangles = g.TriangleCount();
  auto fail = [&](const std::string& why) {
    Log::Error("Navigation mesh bake failed: {}", why);
    Clear();
    return false;
  };
  const int nv = static_cast<int>(g.vertices.size());
  const int nt = static_cast<int>(g.triangles.size() / 3);
  // The division rounds down, so seven indices would pass as two triangles; the remainder test
  // catches that.
  if (nt == 0 || g.triangles.size() % 3 != 0) return fail("no triangles");
  if (!g.areas.empty() && g.areas.size() != static_cast<size_t>(nt)) return fail("one area per triangle is needed");
  for (int i : g.triangles)
    if (i < 0 || i >= nv) return fail("a triangle index is out of range");
  // Written as !(x > 0) so that NaN is refused along with zero and negative values.
  if (!(s.CellSize > 0) || !(s.CellHeight > 0) || !(s.AgentHeight > 0) || s.AgentRadius < 0 || s.MaxClimb < 0)
    return fail("cell sizes and agent height must be positive");

  std::vector<float> verts(static_cast<size_t>(nv) * 3);
  for (int i = 0; i < nv; ++i) {
    const Vector3& p = g.vertices[static_cast<size_t>(i)];
    verts[static_cast<size_t>(i) * 3] = p.x;
    verts[static_cast<size_t>(i) * 3 + 1] = p.y;
    verts[static_cast<size_t>(i) * 3 + 2] = p.z;
  }

  rcConfig cfg{};
  rcCalcBounds(verts.data(), nv, cfg.bmin, cfg.bmax);
  cfg.cs = s.CellSize;
  float extent = std::max(cfg.bmax[0] - cfg.bmin[0], cfg.bmax[2] - cfg.bmin[2]);
  // Coarser cells keep a big level within the grid limit: 1000 units at 0.25 would need 4000
  // cells, so the size becomes 1000 / 2048, about 0.488. The conversions to cells below must use
  // cfg.cs, not the requested size.
  if (extent / cfg.cs > kMaxGridCells) {
    cfg.cs = extent / kMaxGridCells;
    Log::Warning("Navigation mesh: level is {:.0f} units across; cell size raised to {:.3f}", extent, cfg.cs);
  }
  cfg.ch = s.CellHeight;
  cfg.walkableSlopeAngle = s.MaxSlope;
  // Rounding goes against the agent, so the mesh does not promise more room than there is. With
  // 0.2 cells in both directions, height 1.9 becomes 10 cells, climb 0.5 becomes 2 and radius 0.5
  // becomes 3.
  cfg.walkableHeight = static_cast<int>(std::ceil(s.AgentHeight / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(s.MaxClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.AgentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // Recast counts region area in cells: 2 square units at a cell size of 0.25 are 2 / 0.0625 = 32
  // cells.
  cfg.minRegionArea = static_cast<int>(s.MinRegionArea / (cfg.cs * cfg.cs));
  cfg.mergeRegionArea = static_cast<int>(4.0f / (cfg.cs * cfg.cs));
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * 6.0f;
  cfg.detailSampleMaxError = cfg.ch;
  // Room for agents standing on the highest surface, and a border of cells
  // so flat or thin input still makes a grid.
  cfg.bmax[1] += s.AgentHeight;
  for (int k : {0, 2}) {
    cfg.bmin[k] -= 2 * cfg.cs;
    cfg.bmax[k] += 2 * cfg.cs;
  }
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width < 1 || cfg.height < 1) return fail("the input has no horizontal extent");
  stats.cellSize = cfg.cs;

  BuildContext ctx;
  RcPtr<rcHeightfield> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("out of memory for the voxel grid");

  // Walkable: facing up within the slope limit. The rest still blocks.
  std::vector<unsigned char> triAreas(static_cast<size_t>(nt), RC_NULL_AREA);
  // The y of a unit normal is the cosine of the slope, so a 45 degree limit accepts y from about
  // 0.707. Winding matters: a floor wound the other way has a negative y and counts as not
  // walkable.
  const float minUp = std::cos(s.MaxSlope * kDeg2Rad);
  for (int t = 0; t < nt; ++t) {
    const Vector3& a = g.vertices[static_cast<size_t>(g.triangles[static_cast<size_t>(t) * 3])];
    const Vector3& b = g.vertices[static_cast<size_t>(g.triangles[static_cast<size_t>(t) * 3 + 1])];
    const Vector3& c = g.vertices[static_cast<size_t>(g.triangles[static_cast<size_t>(t) * 3 + 2])];
    Vector3 n = Vector3::Cross(b - a, c - a).Normalized();
    int area = g.areas.empty() ? 0 : std::clamp<int>(g.areas[static_cast<size_t>(t)], 0, NavMesh::kMaxAreas - 1);
    // Stored one higher because 0 is Recast's null area; area 0 would otherwise read as not
    // walkable. The shift is undone once the polygons exist.
    if (n.y >= minUp) triAreas[static_cast<size_t>(t)] = static_cast<unsigned char>(area + 1);
  }
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, g.triangles.data(), triAreas.data(), nt, *solid, cfg.walkableClimb))
    return fail("rasterising: " + ctx.lastError);
  // Runs first because it can turn low obstacles, such as kerbs within the climb height, walkable
  // again. The two filters after it then judge those spans too, dropping ledges and places without
  // headroom.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  RcPtr<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
    return fail("compacting: " + ctx.lastError);
  // The compact field holds what the remaining steps need, so the voxel grid's memory is released
  // early.
  solid.reset();
  // Inside solids nothing stands, except on their top surface.
  for (const NavMeshGeometry::Solid& sol : g.solids) {
    std::vector<float> poly;
    for (const Vector3& p : sol.footprint) poly.insert(poly.end(), {p.x, 0.0f, p.z});
    // Reaches one cell below the bottom and stops two cells short of the top, so the top surface
    // stays walkable. A solid from 0 to 2 with 0.2 cells is blocked from -0.2 to 1.6. One thinner
    // than a cell gives an inverted range and is skipped.
    float hmin = sol.minY - cfg.ch, hmax = sol.maxY - 2 * cfg.ch;
    if (hmax < hmin) continue;
    rcMarkConvexPolyArea(&ctx, poly.data(), static_cast<int>(sol.footprint.size()), hmin, hmax, RC_NULL_AREA, *chf);
  }
  // Must follow the marking of solids, so that the agent's radius is also kept clear around them.
  // Afterwards the mesh edge is where an agent's centre may go, not its side.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return fail("eroding: " + ctx.lastError);
  // The region step floods outward using the distance field, so that has to be built first.
  if (!rcBuildDistanceField(&ctx, *chf) || !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return fail("regions: " + ctx.lastError);
  RcPtr<rcContourSet> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
    return fail("contours: " + ctx.lastError);
  RcPtr<rcPolyMesh> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return fail("polygons: " + ctx.lastError);
  RcPtr<rcPolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return fail("detail mesh: " + ctx.lastError);
  if (pmesh->npolys == 0) return fail("no walkable surface for the agent");
  // Detour refers to vertices by 16-bit index, which caps what a single tile can hold.
  if (pmesh->nverts >= 0xffff) return fail("too many vertices for one tile; raise CellSize");

  // Recast area a + 1 -> Detour area a, flag bit a (what area masks test).
  for (int i = 0; i < pmesh->npolys; ++i) {
    if (pmesh->areas[i] == RC_NULL_AREA) {
      // A filter needs at least one matching flag bit, so a polygon with no flags is excluded
      // whatever the area mask.
      pmesh->flags[i] = 0;
      continue;
    }
    // For example, game area 3 arrives as 4, is stored as 3 and gets flag 1 << 3 = 8, so an area
    // mask with bit 3 set includes it.
    pmesh->areas[i] = static_cast<unsigned char>(pmesh->areas[i] - 1);
    pmesh->flags[i] = static_cast<unsigned short>(1u << pmesh->areas[i]);
  }

  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  // Detour takes these three in world units, unlike the cell counts in cfg.
  params.walkableHeight = s.AgentHeight;
  params.walkableRadius = s.AgentRadius;
  params.walkableClimb = s.MaxClimb;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) return fail("building the Detour data");

  m_nav.reset(dtAllocNavMesh());
  // With DT_TILE_FREE_DATA the mesh owns the buffer once init succeeds and frees it itself. On
  // failure it is still ours, so it is freed here.
  if (!m_nav || dtStatusFailed(m_nav->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    return fail("initialising the mesh");
  }
  m_query.reset(dtAllocNavMeshQuery());
  if (!m_query || dtStatusFailed(m_query->init(m_nav.get(), kQueryNodes))) return fail("initialising queries");
  m_crowd.reset(dtAllocCrowd());
  if (!m_crowd || !m_crowd->init(m_maxAgents, kMaxAgentRadius, m_nav.get())) return fail("initialising the crowd");
  // Avoidance quality presets 0 (low) .. 3 (high).
  for (int q = 0; q < 4; ++q) {
    // Starts from preset 0 and overwrites the fields that differ, giving divisions 5, 7, 7, 7,
    // rings 2, 2, 3, 3 and depth 1, 2, 3, 4. ParamsFor selects preset 3.
    dtObstacleAvoidanceParams p = *m_crowd->getObstacleAvoidanceParams(0);
    p.velBias = 0.5f;
    p.adaptiveDivs = static_cast<unsigned char>(q < 2 ? 5 + q * 2 : 7);
    p.adaptiveRings = static_cast<unsigned char>(q < 2 ? 2 : 3);
    p.adaptiveDepth = static_cast<unsigned char>(1 + q);
    m_crowd->setObstacleAvoidanceParams(q, &p);
  }
  m_filterCount = 0;
  // Claims slot 0 for the mask of all areas before an agent can take it. FilterSlot falls back to
  // slot 0 and relies on this.
  FilterSlot(NavMesh::kAllAreas);

  // Destinations set on the old mesh are snapped again on this one.
  for (auto& [id, r] : m_agents)
    if (r->hasTarget) SetDestination(r.get(), r->target);

  stats.polygons = pmesh->npolys;
  stats.vertices = pmesh->nverts;
  stats.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return true;
}

// =============================================================================
// Queries
// =============================================================================

dtQueryFilter NavMeshImpl::MakeFilter(int areaMask) const {
  dtQueryFilter f;
  // Detour's polygon flags are 16 bits wide, so higher mask bits are dropped; a mask of -1 becomes
  // 0xffff and matches all 16.
  f.setIncludeFlags(static_cast<unsigned short>(static_cast<uint32_t>(areaMask) & 0xffffu));
  f.setExcludeFlags(0);
  for (int a = 0; a < NavMesh::kMaxAreas; ++a) f.setAreaCost(a, m_areaCost[static_cast<size_t>(a)]);
  return f;
}

// Crowd agents name their filter by slot number, so agents with equal masks share one. Slots are
// not given back until the crowd is rebuilt: an agent that keeps changing to new masks uses them
// up, after which new masks get slot 0.
int NavMeshImpl::FilterSlot(int areaMask) {
  if (!m_crowd) return 0;
  for (int i = 0; i < m_filterCount; ++i)
    if (m_filterMasks[static_cast<size_t>(i)] == areaMask) return i;
  if (m_filterCount == DT_CROWD_MAX_QUERY_FILTER_TYPE) {
    Log::Warning("NavMesh: more than {} different agent area masks; using every area", DT_CROWD_MAX_QUERY_FILTER_TYPE);
    return 0;
  }
  int slot = m_filterCount++;
  m_filterMasks[static_cast<size_t>(slot)] = areaMask;
  *m_crowd->getEditableFilter(slot) = MakeFilter(areaMask);
  return slot;
}

void NavMeshImpl::SetAreaCost(int area, float cost) {
  if (area < 0 || area >= NavMesh::kMaxAreas || !(cost > 0)) return;
  // Kept even with no mesh, so filters made after the next bake pick it up. Sample and Path build
  // a fresh filter per call; the crowd's filters are long-lived and have to be patched here.
  m_areaCost[static_cast<size_t>(area)] = cost;
  if (m_crowd)
    for (int i = 0; i < m_filterCount; ++i) m_crowd->getEditableFilter(i)->setAreaCost(area, cost);
}

bool NavMeshImpl::Nearest(const Vector3& p, const float* halfExtents, const dtQueryFilter& filter, dtPolyRef& ref,
                          Vector3& nearest) const {
  if (!m_query) return false;
  float pos[3] = {p.x, p.y, p.z}, out[3];
  ref = 0;
  // Detour reports success with a zero reference when the box holds no matching polygon, so both
  // are tested. On failure the output point is left untouched.
  if (dtStatusFailed(m_query->findNearestPoly(pos, halfExtents, &filter, &ref, out)) || !ref) return false;
  nearest = V(out);
  return true;
}

std::optional<NavMeshHit> NavMeshImpl::Sample(const Vector3& source, float maxDistance, int areaMask) const {
  if (!m_query || !(maxDistance >= 0)) return std::nullopt;
  float ext[3] = {maxDistance, maxDistance, maxDistance};
  dtQueryFilter filter = MakeFilter(areaMask);
  dtPolyRef ref;
  Vector3 p;
  if (!Nearest(source, ext, filter, ref, p)) return std::nullopt;
  float d = Vector3::Distance(source, p);
  // The search volume is a box, whose corners lie further out than maxDistance. With a limit of 2,
  // a point offset by 1.5 on each axis is inside the box but about 2.6 away, and is refused here.
  if (d > maxDistance) return std::nullopt;
  NavMeshHit hit;
  hit.position = p;
  hit.distance = d;
  unsigned char area = 0;
  m_nav->getPolyArea(ref, &area);
  hit.area = area;
  return hit;
}

NavMeshPath NavMeshImpl::Path(const Vector3& from, const Vector3& to, int areaMask) const {
  NavMeshPath path;
  dtQueryFilter filter = MakeFilter(areaMask);
  dtPolyRef startRef, endRef;
  Vector3 start, end;
  // Both ends are snapped onto the mesh first; if either has nothing nearby the result has no
  // corners. Nearest also fails when there is no query object, so m_query can be used freely
  // below.
  if (!Nearest(from, kSnapExtents, filter, startRef, start) || !Nearest(to, kSnapExtents, filter, endRef, end))
    return path;
  std::vector<dtPolyRef> polys(kMaxPathPolys);
  int n = 0;
  // Passing &start.x hands Detour three floats in a row, so Vector3 must keep x, y and z adjacent
  // and in that order.
  dtStatus st = m_query->findPath(startRef, endRef, &start.x, &end.x, &filter, polys.data(), &n, kMaxPathPolys);
  if (dtStatusFailed(st) || n == 0) return path;
  bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys[static_cast<size_t>(n - 1)] != endRef;
  Vector3 goal = end;
  // The route stops before the goal's polygon, so the target moves to the point of the last
  // reached polygon closest to the goal. The corner search needs an end point that lies in the
  // corridor it is given.
  if (partial) {
    float closest[3];
    m_query->closestPointOnPoly(polys[static_cast<size_t>(n - 1)], &end.x, closest, nullptr);
    goal = V(closest);
  }
  std::vector<float> corners(kMaxCorners * 3);
  int nc = 0;
  if (dtStatusFailed(m_query->findStraightPath(&start.x, &goal.x, polys.data(), n, corners.data(), nullptr, nullptr,
                                               &nc, kMaxCorners)))
    return path;
  for (int i = 0; i < nc; ++i) path.corners.push_back(V(&corners[static_cast<size_t>(i) * 3]));
  path.status = partial ? NavMeshPathStatus::Partial : NavMeshPathStatus::Complete;
  return path;
}

// =============================================================================
// Agents
// =============================================================================

void NavMeshImpl::AddAgent(NavMeshAgent* a) {
  // Adding an agent twice is harmless. This only creates the record; the agent enters the crowd
  // later, in Step or SetDestination.
  if (a->m_rec) return;
  auto r = std::make_unique<AgentRec>();
  r->agent = a;
  r->id = m_nextId++;
  a->m_rec = r.get();
  m_agents[r->id] = std::move(r);
}

void NavMeshImpl::RemoveAgent(NavMeshAgent* a) {
  AgentRec* r = a->m_rec;
  if (!r) return;
  // Leaves the crowd first, while the record still knows its index; erasing the entry below
  // destroys the record.
  Unplace(r);
  a->m_rec = nullptr;
  m_agents.erase(r->id);
}

// Translates component fields into crowd parameters, clamping bad values. A stopped agent gets a
// top speed of 0, which halts it without losing its path. The call may claim a filter slot, so it
// is not free of side effects.
dtCrowdAgentParams NavMeshImpl::ParamsFor(NavMeshAgent* a) {
  dtCrowdAgentParams p{};
  p.radius = std::clamp(a->Radius, 0.01f, kMaxAgentRadius);
  p.height = std::max(a->Height, 0.01f);
  p.maxAcceleration = std::max(a->Acceleration, 0.0f);
  p.maxSpeed = a->isStopped() ? 0.0f : std::max(a->Speed, 0.0f);
  // Both ranges scale with the radius: 0.5 gives 6 units for neighbours and 15 for path shortcuts.
  p.collisionQueryRange = p.radius * 12.0f;
  p.pathOptimizationRange = p.radius * 30.0f;
  p.separationWeight = 2.0f;
  // No separation steering: near a goal it balances the arrival slowdown and
  // leaves agents standing short of their destinations; overlaps are still
  // resolved by the crowd.
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                  (a->ObstacleAvoidance ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
  p.obstacleAvoidanceType = 3;
  p.queryFilterType = static_cast<unsigned char>(FilterSlot(a->AreaMask));
  p.userData = nullptr;
  return p;
}

// Compares just the fields that can change on their own; the two ranges follow from the radius and
// the rest are constants. A new field driven by the component must be added here, or edits to it
// will not reach the crowd.
static bool SameParams(const dtCrowdAgentParams& a, const dtCrowdAgentParams& b) {
  return a.radius == b.radius && a.height == b.height && a.maxAcceleration == b.maxAcceleration &&
         a.maxSpeed == b.maxSpeed && a.updateFlags == b.updateFlags && a.queryFilterType == b.queryFilterType;
}

void NavMeshImpl::Unplace(AgentRec* r) {
  if (r->crowdIndex >= 0 && m_crowd) m_crowd->removeAgent(r->crowdIndex);
  r->crowdIndex = -1;
}

// Puts the agent on the mesh near a feet position, not a transform position. It leaves the crowd
// first, so a failure ends with index -1 and Step tries again next time.
bool NavMeshImpl::Place(AgentRec* r, const Vector3& position) {
  Unplace(r);
  if (!m_crowd) return false;
  dtCrowdAgentParams p = ParamsFor(r->agent);
  dtPolyRef ref;
  Vector3 at;
  if (!Nearest(position, kSnapExtents, *m_crowd->getFilter(p.queryFilterType), ref, at)) return false;
  int idx = m_crowd->addAgent(&at.x, &p);
  if (idx < 0) {
    Log::Write(LogLevel::Error, r->agent->gameObject()->Path(), "NavMesh: too many agents");
    return false;
  }
  r->crowdIndex = idx;
  r->applied = p;
  // A newly added crowd agent has no target, so the remembered destination must be requested
  // again.
  if (r->hasTarget) r->targetDirty = true;
  Transform* tf = r->agent->transform();
  if (r->agent->UpdatePosition) tf->SetPosition(at + Vector3::Up() * r->agent->BaseOffset);
  // Recorded after our own write; otherwise Step would take that write for a script's move and
  // place the agent again.
  r->version = tf->Version();
  r->position = tf->position();
  return true;
}

// Hands the stored target to the crowd, which works out the path during its updates. Off the mesh
// it just clears the dirty flag, which Place sets again on success.
void NavMeshImpl::RequestTarget(AgentRec* r) {
  r->targetDirty = false;
  r->arrived = false;
  if (r->crowdIndex < 0 || !m_crowd) return;
  if (!m_crowd->requestMoveTarget(r->crowdIndex, r->targetRef, &r->target.x)) r->invalid = true;
}

bool NavMeshImpl::SetDestination(AgentRec* r, const Vector3& target) {
  r->invalid = false;
  r->arrived = false;
  r->partial = false;
  if (!m_crowd) {
    r->invalid = true;
    return false;
  }
  int slot = FilterSlot(r->agent->AreaMask);
  dtPolyRef ref;
  Vector3 at;
  if (!Nearest(target, kSnapExtents, *m_crowd->getFilter(slot), ref, at)) {
    // A target with no mesh nearby also cancels the previous destination, so the agent does not
    // carry on towards the old one.
    r->invalid = true;
    r->hasTarget = false;
    if (r->crowdIndex >= 0) m_crowd->resetMoveTarget(r->crowdIndex);
    return false;
  }
  r->hasTarget = true;
  r->target = at;
  r->targetRef = ref;
  r->targetDirty = true;
  // Places the agent at once instead of waiting for the next step, so the caller learns of a
  // failure now. If it fails, hasTarget stays set and a later placement in Step can still request
  // the target.
  if (r->crowdIndex < 0) Place(r, r->agent->transform()->position() - Vector3::Up() * r->agent->BaseOffset);
  if (r->crowdIndex < 0) {
    r->invalid = true;
    return false;
  }
  RequestTarget(r);
  return !r->invalid;
}

// Forgets the destination, so neither a new placement nor a bake brings it back. The agent itself
// stays in the crowd.
void NavMeshImpl::ResetPath(AgentRec* r) {
  r->hasTarget = false;
  r->targetDirty = false;
  r->invalid = false;
  r->arrived = false;
  if (r->crowdIndex >= 0 && m_crowd) m_crowd->resetMoveTarget(r->crowdIndex);
}

// An existing destination survives a warp: Place marks it dirty and the next step requests a path
// from the new spot.
bool NavMeshImpl::Warp(AgentRec* r, const Vector3& position) { return Place(r, position); }

const dtCrowdAgent* NavMeshImpl::CrowdAgent(const AgentRec* r) const {
  if (!m_crowd || r->crowdIndex < 0) return nullptr;
  return m_crowd->getAgent(r->crowdIndex);
}

float NavMeshImpl::RemainingDistance(const AgentRec* r) const {
  const dtCrowdAgent* ag = CrowdAgent(r);
  if (!ag || !r->hasTarget) return 0.0f;
  // After arrival the crowd's target has been reset, and before planning ends there are no usable
  // corners; both cases fall back to the straight line.
  if (r->arrived || ag->targetState != DT_CROWDAGENT_TARGET_VALID) return Vector3::Distance(V(ag->npos), r->target);
  float d = 0;
  Vector3 prev = V(ag->npos);
  bool reachesEnd = false;
  for (int i = 0; i < ag->ncorners; ++i) {
    Vector3 c = V(&ag->cornerVerts[i * 3]);
    d += Vector3::Distance(prev, c);
    prev = c;
    if (ag->cornerFlags[i] & DT_STRAIGHTPATH_END) reachesEnd = true;
  }
  // The crowd knows just the next few corners. If the last of them is not the end, a straight line
  // covers the rest, so the result can be too short: legs of 3 and 4 plus 5 direct give 12,
  // however winding the remainder is.
  if (!reachesEnd) d += Vector3::Distance(prev, V(ag->targetPos));
  return d;
}

void NavMeshImpl::Step(float dt) {
  if (!m_crowd || dt <= 0) return;
  // Components -> crowd: placement, scripts' moves, field changes, targets.
  for (auto& [id, rp] : m_agents) {
    AgentRec* r = rp.get();
    NavMeshAgent* a = r->agent;
    Transform* tf = a->transform();
    Vector3 feet = tf->position() - Vector3::Up() * a->BaseOffset;
    // A script that moved the transform re-places the agent there; one that
    // only turned it (or moved it by nothing) keeps its pace.
    const bool moved = tf->Version() != r->version && Vector3::Distance(tf->position(), r->position) > 1e-5f;
    if (r->crowdIndex < 0 || moved) {
      // No mesh near the feet: the agent sits this step out and is tried again on the next one.
      if (!Place(r, feet)) continue;
    }
    dtCrowdAgentParams p = ParamsFor(a);
    // Writes to the crowd only on a real change. Right after Place the values match and nothing is
    // sent.
    if (!SameParams(p, r->applied)) {
      m_crowd->updateAgentParameters(r->crowdIndex, &p);
      r->applied = p;
    }
    if (r->targetDirty) RequestTarget(r);
  }
  m_crowd->update(dt, nullptr);
  // Crowd -> transforms.
  for (auto& [id, rp] : m_agents) {
    AgentRec* r = rp.get();
    const dtCrowdAgent* ag = CrowdAgent(r);
    if (!ag || !ag->active) continue;
    NavMeshAgent* a = r->agent;
    Transform* tf = a->transform();
    // Read only once the path is settled, so the last known answer stands while a new one is being
    // planned.
    if (ag->targetState == DT_CROWDAGENT_TARGET_VALID) r->partial = ag->partial;
    if (r->hasTarget && !r->arrived && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
      // Brake so as to stop at the stopping distance: from speed v at
      // deceleration a that takes v^2 / 2a.
      float v2 = ag->vel[0] * ag->vel[0] + ag->vel[2] * ag->vel[2];
      // The floor keeps the braking distance below from dividing by zero when Acceleration is 0.
      float accel = std::max(r->applied.maxAcceleration, 0.01f);
      float remaining = RemainingDistance(r);
      // Braking early is allowed only with the end as the one corner left; further back the
      // remaining length may be an estimate, and stopping before a turn would leave the agent
      // round the corner. At speed 3, deceleration 9 and stopping distance 1, steering ends at 1 +
      // 9 / 18 = 1.5 units.
      bool lastLeg = ag->ncorners > 0 && (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END) && ag->ncorners <= 1;
      if (remaining <= std::max(a->StoppingDistance, kArriveEpsilon) ||
          (lastLeg && remaining <= a->StoppingDistance + v2 / (2.0f * accel))) {
        // Arrived: stop steering (keeping the destination and path status).
        r->arrived = true;
        m_crowd->resetMoveTarget(r->crowdIndex);
      }
    }
    if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) r->invalid = true;
    if (a->UpdatePosition) tf->SetPosition(V(ag->npos) + Vector3::Up() * a->BaseOffset);
    Vector3 v = V(ag->vel);
    v.y = 0;
    // Below a speed of 0.01 the direction is mostly noise, so the agent keeps its facing instead
    // of twitching.
    if (a->UpdateRotation && v.SqrMagnitude() > 1e-4f) {
      Quaternion want = Quaternion::LookRotation(v.Normalized(), Vector3::Up());
      tf->SetRotation(math::TurnTowards(tf->rotation(), want, a->AngularSpeed * dt));
    }
    // Taken after both writes, so the next step sees a difference only if something else touched
    // the transform.
    r->version = tf->Version();
    r->position = tf->position();
  }
}

}  // namespace detail

// =============================================================================
// NavMesh
// =============================================================================

NavMesh::NavMesh(World& world, int hookOrder, int maxAgents)
    : m_impl(std::make_unique<detail::NavMeshImpl>(std::max(1, maxAgents))) {
  // A refused second instance returns before m_world is set and without a hook or agents, so
  // BakeFromWorld and BakeOnSceneLoad do nothing on it.
  if (!world.AddService(this)) {
    Log::Error("A World has one NavMesh; this second one is left out of its frame");
    return;
  }
  m_world = &world;
  m_hookId = world.AddHook(
      FramePhase::PhysicsStep,
      [this] {
        ProfileScope profile(ProfileSection::Navigation);
        Step(Time::FixedDeltaTime());
      },
      hookOrder);
  // Picks up agents that were in the world before this mesh was created.
  for (NavMeshAgent* a : world.FindObjectsOfType<NavMeshAgent>()) m_impl->AddAgent(a);
}

NavMesh::~NavMesh() {
  // The World may be gone already (a test's or tool's order of teardown).
  if (World::IsLive(m_world)) {
    // The hook and the scene callback both capture this, so they must be gone before the object
    // is.
    m_world->RemoveHook(m_hookId);
    m_world->OnSceneLoaded.Remove(this);
    m_world->RemoveService(this);
  }
  m_impl->DetachAll();
}

NavMesh* NavMesh::Current() {
  World* world = World::Current();
  return world ? world->Service<NavMesh>() : nullptr;
}

bool NavMesh::Bake(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings) {
  return m_impl->Bake(geometry, settings);
}

bool NavMesh::BakeFromWorld(const NavMeshBuildSettings& settings) {
  if (!m_world) return false;
  return m_impl->Bake(NavMeshGeometry::FromWorld(*m_world, settings.LayerMask), settings);
}

void NavMesh::BakeOnSceneLoad(const NavMeshBuildSettings& settings) {
  if (!m_world) return;
  // Removing first makes a repeated call replace the earlier settings instead of baking twice per
  // load. The settings are captured by value, so the caller's copy need not live on.
  m_world->OnSceneLoaded.Remove(this);
  m_world->OnSceneLoaded.Add(this, [this, settings](Scene&) {
    // A menu or consent scene has nothing to walk on: no mesh, and nothing
    // worth an error either.
    NavMeshGeometry g = NavMeshGeometry::FromWorld(*m_world, settings.LayerMask);
    if (g.triangles.empty()) {
      // Otherwise the previous level's mesh would stay in place under a scene that has no ground.
      Clear();
      return;
    }
    m_impl->Bake(g, settings);
  });
}

void NavMesh::Clear() { m_impl->Clear(); }
bool NavMesh::IsBaked() const { return m_impl->IsBaked(); }
const NavMeshBuildSettings& NavMesh::Settings() const { return m_impl->settings; }
const NavMeshBakeStats& NavMesh::LastBake() const { return m_impl->stats; }

std::optional<NavMeshHit> NavMesh::SamplePosition(const Vector3& source, float maxDistance, int areaMask) const {
  return m_impl->Sample(source, maxDistance, areaMask);
}

NavMeshPath NavMesh::CalculatePath(const Vector3& from, const Vector3& to, int areaMask) const {
  return m_impl->Path(from, to, areaMask);
}

void NavMesh::SetAreaCost(int area, float cost) { m_impl->SetAreaCost(area, cost); }
void NavMesh::Step(float dt) { m_impl->Step(dt); }
size_t NavMesh::AgentCount() const { return m_impl->AgentCount(); }

}  // namespace zb
