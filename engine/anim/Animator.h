#pragma once
// Named parameters and the pose drivers that read them.
//
// Gameplay writes parameters ("Speed", "Grounded", "Jumping") during Update;
// every frame, after Update and routines and before LateUpdate
// (FramePhase::Animate), each animator poses its bones from its controller's
// layers and then runs any code drivers. Bones are reset to their rest pose
// plus the animation each frame, so what a behaviour adds in LateUpdate
// (a lean, a jaw) stacks on the animated pose without accumulating.
//
// Parameters not declared by the controller are created by their first set
// with that setter's type; using a name with another type's getter or setter
// logs one warning per name and does nothing.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorController.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb {

class Animator final : public Behaviour {
  ZB_COMPONENT(Animator)

 public:
  std::string Controller;      ///< controller name in assets/anim ("cat"), or empty for code drivers only
  float PlaybackSpeed = 1.0f;  ///< multiplies the time the pose advances by (0 freezes it), >= 0

  using PoseDriver = std::function<void(Animator& animator, float dt)>;

  // --- Parameters ------------------------------------------------------------------

  void SetFloat(std::string_view name, float value);
  /// Moves the float towards `target` smoothly (critically damped), taking
  /// about `dampTime` seconds to settle; `dt` is the time step in seconds.
  void SetFloat(std::string_view name, float target, float dampTime, float dt);
  float GetFloat(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  /// Sets a trigger; a trigger layer consumes it when it starts playing.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool IsTriggerSet(std::string_view name) const;
  bool HasParameter(std::string_view name) const;

  /// Playback speed (the people's walk follows their agent's speed).
  void SetSpeed(float speed);
  float speed() const { return PlaybackSpeed; }

  // --- Pose ------------------------------------------------------------------------

  /// Uses this controller instead of loading `Controller` by name.
  void SetController(std::shared_ptr<const AnimatorController> controller);
  std::shared_ptr<const AnimatorController> controller() const { return m_controller; }
  /// Adds a code driver that runs after the controller's layers each frame.
  void AddPoseDriver(PoseDriver driver);
  /// A bone by path below this object ("Body/Tail"); null if absent.
  Transform* Bone(std::string_view path) const;
  /// The current effective weight of a layer, 0..1 (for testers).
  float LayerWeight(std::string_view layer) const;
  /// Cycle position of a layer in cycles (grows without bound).
  double LayerPhase(std::string_view layer) const;

  /// Advances the pose by dt seconds of game time (the frame hook calls it).
  void StepPose(float dt);

  void Reflect(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  struct Param {
    AnimParamType type = AnimParamType::Float;
    float value = 0;
    float velocity = 0;  ///< damped setter state, units per second
  };
  struct BoundChannel {
    size_t bone;  ///< index into m_bones
    const AnimChannel* channel;
  };
  struct LayerState {
    float weight = 0;      ///< smoothed target weight
    double phase = 0;      ///< cycles
    bool playing = false;  ///< trigger layers
    float played = 0;      ///< trigger layers, seconds since start
    std::vector<BoundChannel> channels;
  };
  struct BoneState {
    Ref<Transform> transform;
    Vector3 restPosition, restScale;
    Quaternion restRotation;
    Vector3 pos, euler, scale;  ///< this frame's offsets
  };

  Param* Find(std::string_view name, AnimParamType type, bool create);
  const Param* Find(std::string_view name, AnimParamType type) const;
  float ParamValue(const std::string& name) const;
  void Bind();

  std::map<std::string, Param, std::less<>> m_params;
  std::shared_ptr<const AnimatorController> m_controller;
  std::string m_boundName;
  bool m_bound = false;
  bool m_firstStep = true;  ///< weights start at their targets, not faded in
  std::vector<LayerState> m_layers;
  std::vector<BoneState> m_bones;
  std::vector<PoseDriver> m_drivers;
  mutable std::vector<std::string> m_warned;
};

}  // namespace zb
