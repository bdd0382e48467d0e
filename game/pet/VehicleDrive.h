#pragma once
// The rules a vehicle drives by, as plain functions of plain values so the
// numbers can be checked without a world: how the drive input is smoothed
// and runs down, how the body's velocity follows the throttle, how it turns,
// how fast the wheels spin and where the engine's pitch settles.

#include <algorithm>

#include "engine/core/Math.h"

namespace zb::game::vehicle_drive {

constexpr float kEnterDistanceSq = 0.81f;  ///< squared units: the local cat must be closer than 0.9 to get in
constexpr float kLeaveDelay = 0.1f;        ///< seconds of game time after asking to enter before a jump leaves
constexpr float kExitLift = 1.0f;          ///< units above the vehicle's origin where a boxed-in leaving cat is put
constexpr float kExitDistance = 1.1f;  ///< units from the vehicle's origin a leaving cat is put at first (out of reach)
constexpr float kExitDistanceMax = 1.9f;   ///< and at most
constexpr float kExitDistanceStep = 0.2f;  ///< units further out per try
constexpr float kExitProbeHeight = 0.8f;   ///< units above the spot the ground probe starts
constexpr float kExitDrop = 1.0f;          ///< units below the spot the ground may lie
constexpr float kExitStepUp = 0.5f;        ///< the ground there may be at most this far above the vehicle's origin
constexpr float kExitBodyHeight = 0.2f;    ///< units above the ground the cat's room is checked at
constexpr float kExitClearance = 0.15f;    ///< radius of that room
constexpr float kExitFeet = 0.09f;         ///< the cat's pivot above the ground (then the leave lift)
constexpr float kInputRate = 5.0f;         ///< drive input smoothing, per second
constexpr float kRunDownRate = 0.25f;      ///< per second: an empty vehicle's input runs down to zero
constexpr float kTopSpeed = 4.25f;         ///< units per second at full throttle
constexpr float kAcceleration = 5.0f;      ///< units per second squared: speeding up, braking and sideways grip
constexpr float kTurnPerStep = 1.5f;       ///< degrees per physics step at full steer from 1 unit per second up
constexpr float kWheelSpinRate = 500.0f;   ///< wheel degrees per second at full throttle (the speed is added)
constexpr float kSteerAngle = 25.0f;       ///< degrees the front pivots turn at full steer
constexpr float kPitchIdle = 0.25f;        ///< engine pitch of an empty or standing vehicle
constexpr float kPitchTop = 1.8f;          ///< engine pitch ceiling before the flutter
constexpr float kPitchFlutter = 0.1f;      ///< up to this much random headroom above kPitchTop, drawn every frame
constexpr float kPitchRate = 1.0f;         ///< pitch change per second

inline Vector3 ClampEach(const Vector3& v, float lo, float hi) {
  return {std::clamp(v.x, lo, hi), std::clamp(v.y, lo, hi), std::clamp(v.z, lo, hi)};
}

/// The smoothed drive input after one frame of `dt` towards `movement`.
inline Vector3 SmoothInput(const Vector3& current, const Vector3& movement, float dt) {
  return math::StepTowards(current, ClampEach(movement, -1.0f, 1.0f), kInputRate * dt);
}

/// An empty vehicle's input after one frame of `dt`.
inline Vector3 RunDown(const Vector3& current, float dt) {
  return math::StepTowards(current, Vector3::Zero(), kRunDownRate * dt);
}

/// The body's velocity after one physics step of `dt`: it heads for the
/// facing times the throttle, keeping its vertical speed, by at most
/// kAcceleration × dt, so sideways sliding goes at the same rate.
inline Vector3 StepVelocity(const Vector3& velocity, const Quaternion& facing, float throttle, float dt) {
  const Vector3 target = facing * Vector3(0.0f, velocity.y, throttle * kTopSpeed);
  return math::StepTowards(velocity, target, kAcceleration * dt);
}

/// Degrees of yaw for one physics step. Reversing mirrors the steering, as
/// a car's nose swings the other way when it backs up; a vehicle at rest
/// does not turn.
inline float SteerYaw(float steer, float throttle, float speed) {
  const float s = throttle < 0.0f ? -steer : steer;
  return s * kTurnPerStep * std::min(speed, 1.0f);
}

/// Wheel spin in degrees per second.
inline float WheelSpin(float throttle, float speed) { return throttle * kWheelSpinRate + speed; }

/// Where the engine's pitch heads this frame; `flutter` is the frame's
/// random draw in [0, kPitchFlutter]. Only an occupied vehicle's speed counts.
inline float EnginePitchTarget(float speed, bool occupied, float flutter) {
  const float top = kPitchTop + flutter;
  return std::clamp(occupied ? speed : 0.0f, kPitchIdle, top);
}

}  // namespace zb::game::vehicle_drive
