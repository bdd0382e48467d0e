#pragma once
// What a cat needs from the vehicle it sits in. The vehicle component
// implements this next to its own behaviour; the cat keeps a checked
// reference to the component and reaches the vehicle only through here, so
// the cat's side of seating works before any vehicle exists in the level.

#include "engine/core/Math.h"

namespace zb {
class Component;
class Transform;
}  // namespace zb

namespace zb::game {

class PetController;

class PetVehicle {
 public:
  virtual ~PetVehicle() = default;

  /// The vehicle component itself (for liveness checks through a Ref).
  virtual Component* VehicleComponent() = 0;
  /// Camera follow point while seated; its local pose is copied to the cat's
  /// CamOffset on entry.
  virtual Transform* CamFollowTransform() = 0;
  /// The seated cat's smoothed move input (x steer, z throttle), every frame.
  virtual void SetInput(const Vector3& movement) = 0;
  /// The jump button while seated: leave the vehicle (after the entry delay).
  virtual void Jump() = 0;
  /// The meow button while seated: honk on every copy.
  virtual void LocalHorn() = 0;
  /// Leave the seat at once (teleports); calls the vehicle's "LeaveSeat" on all.
  virtual void ForcedLocalLeaveVehicle() = 0;
  /// A seated cat is being destroyed: free its seat.
  virtual void UnseatPet(PetController* pet) = 0;
};

}  // namespace zb::game
