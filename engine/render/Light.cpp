/*
 * Keeps attached lights in their world's list and picks the one that acts as the sun. OnAttach
 * adds and OnDetach removes; m_registered turns repeated calls into no-ops, which the destructor
 * relies on when the light is already detached.
 */
#include "engine/render/Light.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/WorldList.h"

namespace zb {
Light::~Light() { OnDetach(); }

Vector3 Light::Direction() const {
  return transform() ? transform()->forward() : Vector3{0.3f, -0.8f, 0.5f}.Normalized();
}

Light* Light::Sun() {
  // With several usable lights, the first in list order wins.
  for (Light* l : WorldList<Light>::Active())
    if (l->Enabled && l->gameObject() && l->gameObject()->activeInHierarchy() && !l->IsPendingDestroy()) return l;
  return nullptr;
}

void Light::OnAttach() {
  if (m_registered) return;
  WorldList<Light>::Of(*this).push_back(this);
  m_registered = true;
}

void Light::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<Light>::Of(*this), this);
  m_registered = false;
}

void Light::Reflect(FieldVisitor& v) {
  v.Field("Enabled", Enabled);
  v.Field("Color", Color);
  v.Field("Intensity", Intensity);
  v.Field("Shadows", Shadows);
  v.Field("ShadowStrength", ShadowStrength);
  v.Field("ShadowDistance", ShadowDistance);
}

}  // namespace zb
