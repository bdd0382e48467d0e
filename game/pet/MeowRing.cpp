/*
 * Runs the ring from a single age counter: Play sets it to zero, LateUpdate draws the ring for
 * that age and then advances it, and Hide sets -1, which makes LateUpdate return at once.
 */
#include "game/pet/MeowRing.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"

namespace zb::game {

void MeowRing::Awake() { Hide(); }

void MeowRing::Play() {
  m_age = 0;
  if (MeshRenderer* r = Ring.Get()) r->Enabled = true;
  LateUpdate();  // placed and sized before the frame is drawn
  // LateUpdate has just added a frame's time; resetting the age keeps that frame from shortening
  // the ring's Duration.
  m_age = 0;
}

void MeowRing::Hide() {
  m_age = -1;
  if (MeshRenderer* r = Ring.Get()) r->Enabled = false;
}

void MeowRing::LateUpdate() {
  if (m_age < 0) return;
  MeshRenderer* r = Ring.Get();
  if (!r || m_age >= Duration) {
    Hide();
    return;
  }
  const float t = Duration > 0 ? m_age / Duration : 1.0f;
  Transform* ring = r->transform();
  const Vector3 at = ring->position();
  float growth = 1.0f;
  if (Camera* cam = Camera::main()) {
    const Vector3 toCam = cam->transform()->position() - at;
    const float dist = toCam.Magnitude();
    if (dist > 1e-4f) {
      // The torus's axis (its local y) points at the camera.
      ring->SetRotation(Quaternion::FromToRotation(Vector3::Up(), toCam / dist));
      // With a reference of 2, distance 1 gives 1, 6 gives 3 and 20 is held at 4. MaxGrowth must
      // be at least 1, since std::clamp needs ordered bounds.
      growth = std::clamp(dist / std::max(ReferenceDistance, 1e-3f), 1.0f, MaxGrowth);
    }
  }
  const float s = math::Lerp(StartScale, EndScale, t) * growth;
  ring->SetLocalScale({s, s, s});
  Color c = Tint;
  c.a = Tint.a * (1.0f - t);
  if (r->Colors.empty()) r->Colors.push_back(c);
  r->Colors[0] = c;
  m_age += Time::DeltaTime();
}

void MeowRing::Reflect(FieldVisitor& v) {
  v.Field("Ring", Ring);
  v.Field("Duration", Duration);
  v.Field("StartScale", StartScale);
  v.Field("EndScale", EndScale);
  v.Field("ReferenceDistance", ReferenceDistance);
  v.Field("MaxGrowth", MaxGrowth);
  v.Field("Tint", Tint);
}

}  // namespace zb::game
