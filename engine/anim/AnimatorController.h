#pragma once
// What an animator plays, as data: its parameters and its pose layers.
// Loaded from assets/anim/NAME.json (format in docs/animation.md).
//
// A layer moves named bones (child transforms, by path below the animator's
// object) with channels: an offset plus a wave, on a cycle whose rate may
// follow a parameter. Its weight comes from a parameter too, so layers
// blend by parameter: idle fades out as "Speed" rises, walk fades in, and
// an exclusive jump layer takes over the legs while "Jumping" is true.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

enum class AnimParamType { Float, Int, Bool, Trigger };

struct AnimParamDef {
  std::string name;
  AnimParamType type = AnimParamType::Float;
  float defaultValue = 0;  ///< bools and triggers: 0 or 1
};

enum class AnimProperty {
  PositionX,
  PositionY,
  PositionZ,
  RotationX,
  RotationY,
  RotationZ,
  ScaleX,
  ScaleY,
  ScaleZ,
  ScaleAll
};
enum class AnimWave { None, Sine, Bounce };  ///< Bounce = |sin|, two bumps per cycle

struct AnimChannel {
  std::string bone;  ///< path below the animator's object, "Body/Tail"
  AnimProperty property = AnimProperty::RotationX;
  float offset = 0;     ///< held value: units, degrees, or scale fraction
  float amplitude = 0;  ///< wave size, same units
  float phase = 0;      ///< cycles, 0..1 (0.5 = half a cycle later)
  AnimWave wave = AnimWave::Sine;
};

struct AnimLayer {
  std::string name;
  // Weight: a constant, or a parameter mapped through [from, to] -> [0, 1].
  std::string weightParam;  ///< empty: `weight` constant
  float weight = 1;
  bool weightAbs = false;  ///< use |parameter|
  float weightFrom = 0, weightTo = 1;
  std::string trigger;      ///< a trigger plays the layer once over `duration`
  float duration = 0.5f;    ///< seconds, trigger layers
  float blendTime = 0.15f;  ///< seconds for the weight to follow its target
  bool exclusive = false;   ///< fades out the layers listed before it by its weight
  // Cycle rate: rate + rateScale × parameter, in cycles per second.
  float rate = 1;
  std::string rateParam;
  float rateScale = 0;
  bool rateAbs = false;
  std::vector<AnimChannel> channels;
};

class AnimatorController {
 public:
  std::string name;
  std::vector<AnimParamDef> parameters;
  std::vector<AnimLayer> layers;

  /// Parses a controller; on failure returns null with `error` set.
  static std::shared_ptr<AnimatorController> Parse(std::string_view json, std::string name,
                                                   std::string* error = nullptr);
  /// From the controller folder (assets/anim unless set), cached. Null and
  /// one log line per name when missing or malformed.
  static std::shared_ptr<const AnimatorController> Load(std::string_view name);
  static void SetRoot(const std::filesystem::path& folder);
  static void ClearCache();
};

}  // namespace zb
