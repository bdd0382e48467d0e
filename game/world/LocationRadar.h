#pragma once
// The level's pointer towards another cat that meowed. The session finds it
// by type; its marker logic builds on this component.

#include "engine/core/Behaviour.h"

namespace zb::game {

class LocationRadar : public Behaviour {
  ZB_COMPONENT(LocationRadar)
};

}  // namespace zb::game
