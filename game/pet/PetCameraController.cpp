#include "game/pet/PetCameraController.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "game/pet/PetController.h"

namespace zb::game {

Vector3 PetCameraController::DesiredLocalPoint(const Transform& follow) {
  const Vector3 fwd = follow.forward();
  const Vector3 world = follow.position() - fwd * kBack + follow.up() * kUp;
  Vector3 p = follow.InverseTransformPoint(world);
  if (auto hit = Physics::Raycast(follow.position() + Vector3::Up() * kProbeLift, -fwd, kProbeLength)) {
    const float gap = 1.0f - hit->distance;
    p.z += std::clamp(gap, 0.0f, kMaxSlideIn);
    p.y -= std::clamp(gap, 0.0f, kMaxDrop);
  }
  return p;
}

void PetCameraController::Awake() {
  if (PetController* pet = Pet.Get())
    transform()->SetPosition(pet->transform()->position() - pet->transform()->forward() * kStartBehind);
}

void PetCameraController::LateUpdate() {
  PetController* pet = Pet.Get();
  if (!pet) return;
  Transform* f = pet->GetCamFollowTransform();
  if (!f) return;
  const Vector3 target = DesiredLocalPoint(*f);
  Transform* t = transform();
  t->SetLocalPosition(Vector3::Lerp(t->localPosition(), target, math::Saturate(kEaseRate * Time::DeltaTime())));
  t->SetRotation(Quaternion::LookRotation(f->forward(), Vector3::Up()));
}

void PetCameraController::Reflect(FieldVisitor& v) { v.Field("Pet", Pet); }

}  // namespace zb::game
