/*
 * Adds the cat's behaviours, from controller and input to camera rig, hats and meow ring, to the
 * registry the caller passes in.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/pet/CameraShake.h"
#include "game/pet/MeowRing.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetController.h"
#include "game/pet/PetHats.h"
#include "game/pet/PetInput.h"
#include "game/pet/PetLookMouse.h"
#include "game/pet/SkinLibrary.h"

namespace zb::game {

void RegisterPetComponents(ComponentRegistry& r) {
  // Types go in as template arguments, so a new entry needs its header included above.
  r.Register<PetController>();
  r.Register<PetInput>();
  r.Register<PetLookMouse>();
  r.Register<PetCameraController>();
  r.Register<CameraShake>();
  r.Register<SkinLibrary>();
  r.Register<PetHats>();
  r.Register<MeowRing>();
}

}  // namespace zb::game
