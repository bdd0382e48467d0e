/*
 * Poses bones from a controller's layers and a set of named parameters, once per run of the
 * Animate hook. OnEnable puts an animator in its world's Registry, whose single hook calls StepAll
 * and so StepPose on each one. StepPose binds first when the controller changed, then computes
 * layer weights and phases, sums the channel offsets per bone, writes rest pose plus offsets, and
 * last runs the pose drivers. Binding must come first because m_layers runs parallel to the
 * controller's layers and bound channels point into them. Parameters live apart from the binding,
 * so they can be set before it and survive a controller swap.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace zb {
namespace {

// =============================================================================
// The frame hook: one for all animators of a world
// =============================================================================

/// A world's enabled animators and the hook that steps them; each world has
/// its own, so a world's frame poses only its own animators.
struct Registry {
  // Not owned: OnEnable adds the pointer and OnDisable takes it out. Its order is the stepping
  // order.
  std::vector<Animator*> enabled;
  // 0 means no hook is installed.
  int hookId = 0;
};

World* WorldOf(const Animator& a) { return a.gameObject() ? a.gameObject()->world() : nullptr; }

// Walks a copy, since a driver that enables or disables animators changes the vector. Each pointer
// is looked up again before use, so one removed during this pass is skipped without being
// dereferenced, and one added during it waits for the next pass.
void StepAll(Registry& r) {
  const float dt = Time::DeltaTime();
  auto list = r.enabled;  // a driver may disable an animator
  for (Animator* a : list)
    if (std::find(r.enabled.begin(), r.enabled.end(), a) != r.enabled.end()) a->StepPose(dt);
}

const char* ParamTypeName(AnimParamType t) {
  switch (t) {
    case AnimParamType::Float: return "float";
    case AnimParamType::Int: return "int";
    case AnimParamType::Bool: return "bool";
    case AnimParamType::Trigger: return "trigger";
  }
  return "?";
}

// One cycle is 1.0, so a phase that keeps growing still gives a periodic wave. At 0.25 cycles Sine
// and Bounce both give 1; at 0.75 Sine gives -1 and Bounce 1. The angle stays in double so that
// long-running phases keep their precision.
float Wave(AnimWave w, double cycles) {
  const double x = 2.0 * std::numbers::pi * cycles;
  switch (w) {
    case AnimWave::None: return 0.0f;
    case AnimWave::Sine: return static_cast<float>(std::sin(x));
    case AnimWave::Bounce: return static_cast<float>(std::fabs(std::sin(x)));
  }
  return 0.0f;
}

}  // namespace

void Animator::Reflect(FieldVisitor& v) {
  v.Field("Controller", Controller);
  v.Field("PlaybackSpeed", PlaybackSpeed);
}

void Animator::OnEnable() {
  World* w = WorldOf(*this);
  if (!w) return;
  Registry& r = w->OwnedService<Registry>();
  // Enabling twice must not list the animator twice, or its time would advance twice per frame.
  if (std::find(r.enabled.begin(), r.enabled.end(), this) == r.enabled.end()) r.enabled.push_back(this);
  // The hook keeps a reference to the registry, so the registry has to stay at the same address
  // for as long as the hook is installed.
  if (!r.hookId) r.hookId = w->AddHook(FramePhase::Animate, [&r] { StepAll(r); });
}

void Animator::OnDisable() {
  World* w = WorldOf(*this);
  Registry* r = w ? w->Service<Registry>() : nullptr;
  if (!r) return;
  std::erase(r->enabled, this);
  // The last animator gone (also when the world tears down): drop the hook,
  // so the Animate phase runs only what it needs.
  if (r->enabled.empty() && r->hookId) {
    w->RemoveHook(r->hookId);
    r->hookId = 0;
  }
}

// =============================================================================
// Parameters
// =============================================================================

Animator::Param* Animator::Find(std::string_view name, AnimParamType type, bool create) {
  // Looks up a parameter and checks its type; null means absent (with create false) or of another
  // type. A new one takes the caller's type and starts at 0. That type then stays fixed, because
  // nothing here changes the type of an existing entry.
  auto it = m_params.find(name);
  if (it == m_params.end()) {
    if (!create) return nullptr;
    it = m_params.emplace(std::string(name), Param{type, 0, 0}).first;
  }
  if (it->second.type != type) {
    std::string key(name);
    // Warns once per name, whichever wrong type is asked for, so a mismatched call made every
    // frame doesn't flood the log.
    if (std::find(m_warned.begin(), m_warned.end(), key) == m_warned.end()) {
      m_warned.push_back(key);
      Log::Write(LogLevel::Warning, gameObject() ? gameObject()->Path() : "",
                 fmt::format("Animator parameter \"{}\" is a {}, not a {}", name, ParamTypeName(it->second.type),
                             ParamTypeName(type)));
    }
    return nullptr;
  }
  return &it->second;
}

const Animator::Param* Animator::Find(std::string_view name, AnimParamType type) const {
  // The cast is sound because create is false: m_params isn't changed, and m_warned is mutable.
  return const_cast<Animator*>(this)->Find(name, type, false);
}

void Animator::SetFloat(std::string_view name, float value) {
  if (Param* p = Find(name, AnimParamType::Float, true)) {
    p->value = std::isfinite(value) ? value : 0.0f;
    // Drops the speed left by earlier damped calls, so the next damped move starts from rest.
    p->velocity = 0;
  }
}

void Animator::SetFloat(std::string_view name, float target, float dampTime, float dt) {
  Param* p = Find(name, AnimParamType::Float, true);
  if (!p) return;
  if (!std::isfinite(target)) target = 0;
  // No damping time means an immediate set, the same as the two-argument overload.
  if (dampTime <= 0) {
    p->value = target;
    p->velocity = 0;
    return;
  }
  // With no time passed, value and velocity both stay as they are.
  if (dt <= 0) return;
  p->value = math::SmoothDamp(p->value, target, p->velocity, dampTime, dt);
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = Find(name, AnimParamType::Float);
  return p ? p->value : 0.0f;
}

void Animator::SetBool(std::string_view name, bool value) {
  if (Param* p = Find(name, AnimParamType::Bool, true)) p->value = value ? 1.0f : 0.0f;
}

bool Animator::GetBool(std::string_view name) const {
  const Param* p = Find(name, AnimParamType::Bool);
  return p && p->value != 0;
}

void Animator::SetInteger(std::string_view name, int value) {
  // All types are stored as a float, which lets ParamValue feed any of them to a layer.
  if (Param* p = Find(name, AnimParamType::Int, true)) p->value = static_cast<float>(value);
}

int Animator::GetInteger(std::string_view name) const {
  const Param* p = Find(name, AnimParamType::Int);
  return p ? static_cast<int>(p->value) : 0;
}

void Animator::SetTrigger(std::string_view name) {
  // A flag, not a counter: setting it twice before the next step starts the layer once.
  if (Param* p = Find(name, AnimParamType::Trigger, true)) p->value = 1;
}

void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = Find(name, AnimParamType::Trigger, true)) p->value = 0;
}

bool Animator::IsTriggerSet(std::string_view name) const {
  const Param* p = Find(name, AnimParamType::Trigger);
  return p && p->value != 0;
}

bool Animator::HasParameter(std::string_view name) const { return m_params.find(name) != m_params.end(); }

// NaN and infinity become 0, which freezes the pose, and negative speeds are clamped to 0.
void Animator::SetSpeed(float s) { PlaybackSpeed = std::isfinite(s) ? std::max(0.0f, s) : 0.0f; }

// Reads without a type check or warning, so a bool can drive a weight as 0 or 1. An absent
// parameter counts as 0.
float Animator::ParamValue(const std::string& name) const {
  auto it = m_params.find(name);
  return it == m_params.end() ? 0.0f : it->second.value;
}

// =============================================================================
// Pose
// =============================================================================

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
  m_controller = std::move(controller);
  // Recording the current name as already bound stops Bind from loading that name over the
  // controller given here. The swap itself happens in the next StepPose.
  m_boundName = Controller;
  m_bound = false;
}

void Animator::AddPoseDriver(PoseDriver driver) {
  if (driver) m_drivers.push_back(std::move(driver));
}

Transform* Animator::Bone(std::string_view path) const { return transform() ? transform()->Find(path) : nullptr; }

// Ties the controller to this object's transforms and starts all layers afresh. The order matters:
// old bones go back to rest before rest poses are captured again, otherwise the current animated
// pose would be taken as the new rest pose.
void Animator::Bind() {
  // Set even if loading fails, so a missing controller isn't requested again every frame.
  m_bound = true;
  m_firstStep = true;
  if (!m_controller || m_boundName != Controller) {
    if (!Controller.empty()) m_controller = AnimatorController::Load(Controller);  // logs when missing
    m_boundName = Controller;
  }
  // Put bones back at rest before forgetting them (a controller swap).
  for (BoneState& b : m_bones)
    if (Transform* t = b.transform.Get()) {
      t->SetLocalPosition(b.restPosition);
      t->SetLocalRotation(b.restRotation);
      t->SetLocalScale(b.restScale);
    }
  m_bones.clear();
  m_layers.clear();
  if (!m_controller) return;

  // Defaults fill only the gaps; a value that gameplay has already set is kept.
  for (const AnimParamDef& d : m_controller->parameters)
    if (m_params.find(d.name) == m_params.end()) m_params.emplace(d.name, Param{d.type, d.defaultValue, 0});

  std::vector<std::string> missing;
  for (const AnimLayer& layer : m_controller->layers) {
    LayerState ls;
    for (const AnimChannel& ch : layer.channels) {
      Transform* t = Bone(ch.bone);
      if (!t) {
        if (std::find(missing.begin(), missing.end(), ch.bone) == missing.end()) missing.push_back(ch.bone);
        continue;
      }
      // Channels and layers that move the same transform share one BoneState, so their offsets add
      // up instead of overwriting each other.
      size_t index = 0;
      while (index < m_bones.size() && m_bones[index].transform.Get() != t) ++index;
      if (index == m_bones.size())
        m_bones.push_back({t, t->localPosition(), t->localScale(), t->localRotation(), {}, {}, {}});
      // Points into the controller's own channel list, which m_controller keeps alive.
      ls.channels.push_back({index, &ch});
    }
    // Added even when none of its bones were found, to keep m_layers[i] matched with layers[i].
    m_layers.push_back(std::move(ls));
  }
  for (const std::string& bone : missing)
    Log::Write(LogLevel::Warning, gameObject() ? gameObject()->Path() : "",
               fmt::format("Animator controller \"{}\": no bone \"{}\"", m_controller->name, bone));
}

void Animator::StepPose(float dt) {
  if (!m_bound || m_boundName != Controller) Bind();
  // Playback speed scales the fades and the drivers' dt as well as the cycles. At 0 the bones are
  // still written, with unchanged phases.
  const float adt = std::max(0.0f, dt) * std::max(0.0f, PlaybackSpeed);

  if (m_controller) {
    const auto& layers = m_controller->layers;
    std::vector<float> target(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      const AnimLayer& L = layers[i];
      LayerState& S = m_layers[i];
      // A trigger layer ignores its weight and rate settings: it plays one cycle over its
      // duration. With duration 0.5 and 0.2 seconds played, the phase is 0.4. Triggering again
      // while it plays restarts it. At the end the phase returns to 0, where the wave has the same
      // value as at 1, so the fade-out doesn't jump.
      if (!L.trigger.empty()) {
        auto it = m_params.find(L.trigger);
        if (it != m_params.end() && it->second.type == AnimParamType::Trigger && it->second.value != 0) {
          it->second.value = 0;  // consumed
          S.playing = true;
          S.played = 0;
        } else if (S.playing) {
          S.played += adt;
          if (S.played >= L.duration) S.playing = false;
        }
        S.phase = S.playing ? S.played / L.duration : 0.0;
        target[i] = S.playing ? 1.0f : 0.0f;
      } else {
        if (L.weightParam.empty()) {
          target[i] = math::Saturate(L.weight);
        } else {
          float v = ParamValue(L.weightParam);
          if (L.weightAbs) v = std::fabs(v);
          // Equal ends would divide by zero, so they act as a threshold instead: with both at 0.5,
          // a value of 0.5 gives 1 and 0.4 gives 0. With 0 to 2, a value of 0.5 gives 0.25.
          target[i] = L.weightFrom == L.weightTo ? (v >= L.weightTo ? 1.0f : 0.0f)
                                                 : math::InverseLerp(L.weightFrom, L.weightTo, v);
        }
        float r = L.rateParam.empty() ? 0.0f : ParamValue(L.rateParam);
        if (L.rateAbs) r = std::fabs(r);
        // Accumulated rather than computed from total time, so a change of rate doesn't make the
        // pose jump. Rate 1, scale 0.5 and parameter 2 give 2 cycles per second.
        S.phase += static_cast<double>(adt) * (L.rate + L.rateScale * r);
      }
      // The blendTime test also guards the division below. With 0.15 and a step of 0.03 the weight
      // may move by 0.2.
      if (m_firstStep || L.blendTime <= 0)
        S.weight = target[i];
      else
        S.weight = math::StepTowards(S.weight, target[i], adt / L.blendTime);
    }
    m_firstStep = false;

    // Exclusive layers push down everything listed before them.
    std::vector<float> effective(layers.size());
    // Runs from the last layer to the first, since an exclusive layer affects only those before
    // it. A walk at weight 1 followed by an exclusive jump at 0.75 ends up at 0.25, while the jump
    // keeps 0.75.
    float remaining = 1.0f;
    for (size_t i = layers.size(); i-- > 0;) {
      effective[i] = m_layers[i].weight * remaining;
      if (layers[i].exclusive) remaining *= 1.0f - m_layers[i].weight;
    }

    // The offsets are sums, so they have to start from zero on each step.
    for (BoneState& b : m_bones) b.pos = b.euler = b.scale = Vector3{};
    for (size_t i = 0; i < layers.size(); ++i) {
      if (effective[i] <= 0) continue;
      for (const BoundChannel& bc : m_layers[i].channels) {
        const AnimChannel& ch = *bc.channel;
        // The weight scales offset and wave alike. Offset 10, amplitude 20, a sine at its peak and
        // weight 0.5 give 15.
        const float v = effective[i] * (ch.offset + ch.amplitude * Wave(ch.wave, m_layers[i].phase + ch.phase));
        BoneState& b = m_bones[bc.bone];
        switch (ch.property) {
          case AnimProperty::PositionX: b.pos.x += v; break;
          case AnimProperty::PositionY: b.pos.y += v; break;
          case AnimProperty::PositionZ: b.pos.z += v; break;
          case AnimProperty::RotationX: b.euler.x += v; break;
          case AnimProperty::RotationY: b.euler.y += v; break;
          case AnimProperty::RotationZ: b.euler.z += v; break;
          case AnimProperty::ScaleX: b.scale.x += v; break;
          case AnimProperty::ScaleY: b.scale.y += v; break;
          case AnimProperty::ScaleZ: b.scale.z += v; break;
          case AnimProperty::ScaleAll: b.scale += Vector3{v, v, v}; break;
        }
      }
    }
    for (BoneState& b : m_bones) {
      Transform* t = b.transform.Get();
      if (!t) continue;  // the bone was destroyed
      t->SetLocalPosition(b.restPosition + b.pos);
      t->SetLocalRotation(b.restRotation * Quaternion::Euler(b.euler));
      // Scale offsets are fractions of the rest scale: rest 2 with offset 0.1 gives 2.2, and no
      // offset leaves the rest scale.
      t->SetLocalScale(Vector3::Scale(b.restScale, Vector3::One() + b.scale));
    }
  }
  // Runs without a controller too, and after the bones are written, so drivers can adjust the
  // finished pose.
  for (PoseDriver& d : m_drivers) d(*this, adt);
}

// Repeats StepPose's last-to-first pass over the stored weights. An unknown name, or a call before
// the layers are bound, gives 0. If layers share a name the first one listed wins, as in
// LayerPhase.
float Animator::LayerWeight(std::string_view layer) const {
  if (!m_controller) return 0;
  float remaining = 1.0f, found = 0;
  const auto& layers = m_controller->layers;
  if (m_layers.size() != layers.size()) return 0;
  for (size_t i = layers.size(); i-- > 0;) {
    float eff = m_layers[i].weight * remaining;
    if (layers[i].name == layer) found = eff;
    if (layers[i].exclusive) remaining *= 1.0f - m_layers[i].weight;
  }
  return found;
}

double Animator::LayerPhase(std::string_view layer) const {
  if (!m_controller || m_layers.size() != m_controller->layers.size()) return 0;
  for (size_t i = 0; i < m_layers.size(); ++i)
    if (m_controller->layers[i].name == layer) return m_layers[i].phase;
  return 0;
}

}  // namespace zb
