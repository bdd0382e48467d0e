#include "engine/render/Light.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace zb {
namespace {
std::vector<Light*>& Registry() {
  static std::vector<Light*> r;
  return r;
}
}  // namespace

Light::~Light() { OnDetach(); }

Vector3 Light::Direction() const {
  return transform() ? transform()->forward() : Vector3{0.3f, -0.8f, 0.5f}.Normalized();
}

Light* Light::Sun() {
  for (Light* l : Registry())
    if (l->Enabled && l->gameObject() && l->gameObject()->activeInHierarchy() && !l->IsPendingDestroy()) return l;
  return nullptr;
}

void Light::OnAttach() {
  if (m_registered) return;
  Registry().push_back(this);
  m_registered = true;
}

void Light::OnDetach() {
  if (!m_registered) return;
  std::erase(Registry(), this);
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
