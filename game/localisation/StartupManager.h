#pragma once
// Makes the localisation manager load its table in the scene this sits in:
// asks for it every frame until it reports a table read.

#include "engine/core/Behaviour.h"

namespace zb::game {

class StartupManager : public Behaviour {
  ZB_COMPONENT(StartupManager)

 public:
  void Start() override;

 private:
  Routine WaitForTable();
};

}  // namespace zb::game
