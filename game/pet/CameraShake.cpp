/*
 * Shake sets the displaced start and rewinds the progress; LateUpdate applies the spring position
 * first and advances afterwards, so a bounce begins at progress 0.
 */
#include "game/pet/CameraShake.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "game/progression/Utility.h"

namespace zb::game {

void CameraShake::Shake(float amount) {
  (void)amount;
  m_target = Vector3::Up() * -kDrop;
  m_time = 0.0f;
}

void CameraShake::LateUpdate() {
  transform()->SetLocalPosition(Utility::SimpleSpringVector3(m_target, Vector3::Zero(), m_time));
  m_time += kTimeRate * Time::DeltaTime();
}

}  // namespace zb::game
