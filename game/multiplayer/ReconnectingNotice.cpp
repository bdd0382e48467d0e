/*
 * Polls the network's reconnecting state in every late update and switches the notice object only
 * when its active state differs.
 */
#include "game/multiplayer/ReconnectingNotice.h"

#include "net/Network.h"

namespace zb::game {

void ReconnectingNotice::LateUpdate() {
  GameObject* notice = Notice.Get();
  if (!notice) return;
  const bool show = net::Network::IsReconnecting();
  if (notice->activeSelf() != show) notice->SetActive(show);
}

void ReconnectingNotice::Reflect(FieldVisitor& v) { v.Field("Notice", Notice); }

}  // namespace zb::game
