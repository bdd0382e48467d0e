#pragma once
// The cat. This file holds its registry and network side (instantiation
// data, teleport and catch procedures); movement, actions and looks build
// on it.

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::net {
class NetworkView;
}

namespace zb::game {

class PetController : public Behaviour {
  ZB_COMPONENT(PetController)

 public:
  /// Every cat of the level, local and remote.
  static inline std::vector<PetController*> AllPets;

  net::NetworkView* View() const;
  bool IsMine() const;

  /// Owner: tells every player that this cat's player was caught.
  void GotCaught();
  /// Owner: moves the cat on every copy.
  void Teleport(const Vector3& pos, const Quaternion& rot);

  bool Grounded() const { return m_grounded; }

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  void Caught_RPC(int ownerActor);
  void Teleport_RPC(const Vector3& pos, const Quaternion& rot);

  bool m_grounded = true;
};

}  // namespace zb::game
