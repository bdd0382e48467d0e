#include "game/ui/menu/MenuPreviewStage.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Rigidbody.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetController.h"
#include "game/pet/PetInput.h"

namespace zb::game {

void MenuPreviewStage::Awake() {
  PetController* pet = Pet.Get();
  if (!pet) return;
  // A display piece: the menu's keys and stick must not walk it away, its
  // camera rig must not take over the menu camera, and the stage carries it.
  if (PetCameraController* cam = pet->GetComponentInChildren<PetCameraController>(true))
    cam->gameObject()->SetActive(false);
  if (PetInput* in = pet->GetComponentInChildren<PetInput>(true)) in->SetEnabled(false);
  if (Rigidbody* rb = pet->GetComponent<Rigidbody>()) rb->SetIsKinematic(true);
}

void MenuPreviewStage::Update() {
  Transform* t = Turntable ? Turntable.Get() : transform();
  m_angle = std::fmod(m_angle + TurnSpeed * Time::DeltaTime(), 360.0f);
  t->SetLocalRotation(Quaternion::Euler({0, m_angle, 0}));
}

void MenuPreviewStage::Reflect(FieldVisitor& v) {
  v.Field("Pet", Pet);
  v.Field("Turntable", Turntable);
  v.Field("TurnSpeed", TurnSpeed);
}

}  // namespace zb::game
