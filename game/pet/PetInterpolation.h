#pragma once
// How a remote copy of a cat moves between the poses its owner streams: it
// takes LerpFactor seconds to go from the pose it showed when an update
// arrived to the received pose, then holds it. The owner's move input is
// blended the same way and counts as zero once an update is StaleAfter
// seconds old.

#include "engine/core/Math.h"

namespace zb::game::pet_interpolation {

constexpr float LerpFactor = 0.1f;   ///< seconds from the pose at receipt to the received pose
constexpr float StaleAfter = 0.25f;  ///< seconds without an update after which the input is zero

/// Position `lastVal` seconds after the update arrived.
inline Vector3 Position(const Vector3& prev, const Vector3& next, float lastVal) {
  return Vector3::Lerp(prev, next, lastVal / LerpFactor);
}
/// Rotation at the same moment: normalised, shorter-arc blend.
inline Quaternion Rotation(const Quaternion& prev, const Quaternion& next, float lastVal) {
  return Quaternion::Nlerp(prev, next, math::Saturate(lastVal / LerpFactor));
}
/// The move input that drives the copy at that moment.
inline Vector3 Input(const Vector3& prev, const Vector3& next, float lastVal) {
  if (lastVal > StaleAfter) return Vector3::Zero();
  return Vector3::Lerp(prev, next, lastVal / LerpFactor);
}

}  // namespace zb::game::pet_interpolation
