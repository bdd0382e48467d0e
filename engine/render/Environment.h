#pragma once
// The scene's sky, ambient light and fog. The first Environment on an active
// object applies; without one the defaults below (a sunny afternoon) do.
//
//   {"type": "Environment", "SkyTop": [0.35, 0.62, 0.92, 1], "FogEnd": 60}

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

class Environment final : public Component {
  ZB_COMPONENT(Environment)

 public:
  ~Environment() override;
  Color SkyTop{0.36f, 0.62f, 0.93f, 1};         ///< zenith
  Color SkyHorizon{0.86f, 0.93f, 0.99f, 1};     ///< horizon band
  Color SkyGround{0.80f, 0.76f, 0.68f, 1};      ///< below the horizon
  Color AmbientSky{0.58f, 0.62f, 0.72f, 1};     ///< light from above (hemisphere ambient)
  Color AmbientGround{0.48f, 0.42f, 0.36f, 1};  ///< light bounced from below
  float AmbientIntensity = 1.0f;                ///< 0..2
  bool Fog = true;
  Color FogColor{0.86f, 0.93f, 0.99f, 1};
  float FogStart = 25.0f;  ///< units from the camera where fog begins
  float FogEnd = 90.0f;    ///< units where fog is full

  /// The environment in force (first on an active object), or null.
  static Environment* Current();

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_registered = false;
};

}  // namespace zb
