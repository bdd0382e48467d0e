#pragma once
// Stand-in for a scene whose screens are not built yet: it moves on as that
// scene would once its player is done. "Policy" goes straight to the next
// scene of the build (as a settled consent does); "Menu" starts a single-
// player free game (as the start menu and the single-player dialog do).

#include <string>

#include "engine/core/Behaviour.h"
#include "net/NetworkCallbacks.h"

namespace zb::game {

class SceneForward : public Behaviour, public net::MatchmakingCallbacks {
  ZB_COMPONENT(SceneForward)

 public:
  std::string Action = "NextScene";  ///< "NextScene" or "SinglePlayer"
  int Mode = 0;                      ///< single-player game mode (0 free, 1 time, 2 escape)

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void OnJoinedRoom() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game
