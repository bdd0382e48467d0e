#pragma once
// Results of navigation queries.

#include <vector>

#include "engine/core/Math.h"

namespace zb {

enum class NavMeshPathStatus {
  Complete,  ///< reaches the goal
  Partial,   ///< the goal cannot be reached fully: ends at the closest reachable point
  Invalid,   ///< no path (an end is off the mesh, or no mesh)
};

struct NavMeshPath {
  std::vector<Vector3> corners;  ///< start, turning points, end
  NavMeshPathStatus status = NavMeshPathStatus::Invalid;
  float Length() const;
};

/// A point found on the navigation mesh.
struct NavMeshHit {
  Vector3 position;    ///< on the mesh surface
  float distance = 0;  ///< from the sampled point, units
  int area = 0;        ///< navigation area of the polygon
};

}  // namespace zb
