/*
 * Keeps the world's list of Environment components through OnAttach and OnDetach, picks the one in
 * force from it, and exposes the settings by name to a FieldVisitor.
 */
#include "engine/render/Environment.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/WorldList.h"

namespace zb {
Environment::~Environment() { OnDetach(); }

Environment* Environment::Current() {
  // List order is attach order, so the earliest attached one that passes wins; inactive or dying
  // ones are skipped without leaving the list.
  for (Environment* e : WorldList<Environment>::Active())
    if (e->gameObject() && e->gameObject()->activeInHierarchy() && !e->IsPendingDestroy()) return e;
  return nullptr;
}

void Environment::OnAttach() {
  if (m_registered) return;
  WorldList<Environment>::Of(*this).push_back(this);
  m_registered = true;
}

void Environment::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<Environment>::Of(*this), this);
  m_registered = false;
}

void Environment::Reflect(FieldVisitor& v) {
  v.Field("SkyTop", SkyTop);
  v.Field("SkyHorizon", SkyHorizon);
  v.Field("SkyGround", SkyGround);
  v.Field("AmbientSky", AmbientSky);
  v.Field("AmbientGround", AmbientGround);
  v.Field("AmbientIntensity", AmbientIntensity);
  v.Field("Fog", Fog);
  v.Field("FogColor", FogColor);
  v.Field("FogStart", FogStart);
  v.Field("FogEnd", FogEnd);
}

}  // namespace zb
