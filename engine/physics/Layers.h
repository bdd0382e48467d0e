#pragma once
// Physics layers: up to 32 named layers (GameObject::layer is the index), the
// collision matrix between them and the mask that casts use by default. The
// table is project-wide and comes from assets/physics.json (docs/physics.md).
// Until a file is loaded only "Default" (index 0) exists and every layer
// collides with every other.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zb {

class Layers {
 public:
  static constexpr int kMaxLayers = 32;
  static constexpr uint32_t kAllLayers = 0xffffffffu;

  /// Reads the project settings file. On any error logs one line, keeps the
  /// built-in table ("Default" only) and returns false.
  static bool Load(const std::string& path);
  /// Same from text; `sourceName` names it in messages.
  static bool LoadFromText(std::string_view json, std::string_view sourceName = "physics settings");
  /// Back to the built-in table.
  static void ResetToDefault();

  /// Index of a named layer, -1 when the project has no such layer. This is
  /// the resolver the scene loader takes.
  static int NameToIndex(std::string_view name);
  /// Name of a layer, "" when the index is unnamed or out of range.
  static std::string IndexToName(int index);
  /// Mask with the bits of the named layers; unknown names log and add nothing.
  static uint32_t GetMask(std::initializer_list<std::string_view> names);
  static constexpr uint32_t MaskOf(int layer) { return layer >= 0 && layer < kMaxLayers ? 1u << layer : 0u; }

  /// Whether bodies on layers a and b touch (the matrix is symmetric).
  static bool ShouldCollide(int a, int b);
  /// Changes one matrix entry (both directions) at run time.
  static void SetCollision(int a, int b, bool collide);
  /// The layers that `layer` collides with, as a mask.
  static uint32_t CollisionMask(int layer);

  /// The mask casts use when the caller gives none: every layer but those the
  /// settings file lists under "defaultMaskExcludes".
  static uint32_t DefaultQueryMask();

  /// Bumped on every change to the table, so the physics world can refilter.
  static uint64_t Revision();
};

}  // namespace zb
