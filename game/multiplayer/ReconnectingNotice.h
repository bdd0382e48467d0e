#pragma once
// "Reconnecting..." over the level while the connection is being taken back
// after a drop: the networking client rejoins by itself and the level goes
// on meanwhile (nothing is reloaded), so the player only needs to know why
// the others stand still. Shown exactly while Network::IsReconnecting().

#include "engine/core/Behaviour.h"

namespace zb::game {

class ReconnectingNotice : public Behaviour {
  ZB_COMPONENT(ReconnectingNotice)

 public:
  Ref<GameObject> Notice;  ///< the notice (a label with the table text "net.reconnecting"); kept inactive otherwise

  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game
