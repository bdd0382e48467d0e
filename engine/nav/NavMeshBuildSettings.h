#pragma once
// How a navigation mesh is baked: the walking agent it is made for and the
// voxel grid it is sampled on. Bake time follows grid area / CellSize².

#include <cstdint>

namespace zb {

struct NavMeshBuildSettings {
  float AgentRadius = 0.5f;          ///< units kept clear of walls and obstacles
  float AgentHeight = 2.0f;          ///< units of headroom an agent needs
  float MaxClimb = 0.4f;             ///< step height an agent walks up, units
  float MaxSlope = 45.0f;            ///< steepest walkable slope, degrees
  float CellSize = 0.1f;             ///< horizontal voxel size, units (raised automatically for very large levels)
  float CellHeight = 0.05f;          ///< vertical voxel size, units
  float MinRegionArea = 0.5f;        ///< walkable islands smaller than this are dropped, square units
  uint32_t LayerMask = 0xffffffffu;  ///< physics layers whose static colliders are walked on or block
};

}  // namespace zb
