#pragma once
// The sun: one directional light shining along its transform's +z, with a
// soft shadow map. The first enabled light on an active object is used.
//
//   {"type": "Light", "Color": [1, 0.95, 0.85, 1], "Intensity": 1.1, "Shadows": true}

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

class Light final : public Component {
  ZB_COMPONENT(Light)

 public:
  ~Light() override;
  bool Enabled = true;
  zb::Color Color{1.0f, 0.93f, 0.80f, 1};  ///< warm sunlight
  float Intensity = 0.85f;                 ///< 0..4, multiplies Color
  bool Shadows = true;
  float ShadowStrength = 0.7f;   ///< 0 (no darkening) .. 1 (full)
  float ShadowDistance = 30.0f;  ///< units from the camera that get shadows

  bool enabled() const { return Enabled; }
  void SetEnabled(bool e) { Enabled = e; }
  /// The direction the light travels (its forward).
  Vector3 Direction() const;

  /// The first enabled light on an active object; null if none.
  static Light* Sun();

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_registered = false;
};

}  // namespace zb
