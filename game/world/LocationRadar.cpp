/*
 * Points a screen graphic toward a world position for kShowSeconds while fading it out.
 * ShowLocation starts the ShowDir routine, which each frame sets the opacity and has UpdatePosTo
 * turn the pointer again, so it keeps up with a moving camera. Awake hides every pivot, and the
 * routine shows the chosen one and hides it at the end.
 */
#include "game/world/LocationRadar.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/ui/Image.h"
#include "game/session/GameManager.h"
#include "game/world/LocationPointer.h"

namespace zb::game {

void LocationRadar::Reflect(FieldVisitor& v) {
  v.Field("Pointers", Pointers);
  v.Field("index", index);
}

void LocationRadar::Awake() {
  for (auto& p : Pointers)
    if (LocationPointer* lp = p.Get())
      if (GameObject* pivot = lp->Pivot.Get()) pivot->SetActive(false);
}

LocationPointer* LocationRadar::Current() const {
  if (index < 0 || index >= static_cast<int>(Pointers.size())) return nullptr;
  return Pointers[static_cast<size_t>(index)].Get();
}

void LocationRadar::ShowLocation(const Vector3& pos) {
  // A new call replaces the running display, so two routines never fade and turn the pointer at
  // once.
  StopRoutine(m_coShowDir);
  m_coShowDir = StartRoutine(ShowDir(pos));
}

// The position is taken by value because the routine outlives the call that passed it in.
Routine LocationRadar::ShowDir(Vector3 pos) {
  LocationPointer* pointer = Current();
  if (pointer)
    if (GameObject* pivot = pointer->Pivot.Get()) pivot->SetActive(true);
  float time = 0;
  while (time < kShowSeconds) {
    time += Time::DeltaTime();
    // Looked up again each frame, since the index or the pointer may change while the routine is
    // suspended.
    if (LocationPointer* p = Current())
      if (zb::Image* img = p->Image.Get()) {
        Color c = img->color();
        c.a = 1.0f - time / kShowSeconds;
        img->SetColor(c);
      }
    UpdatePosTo(pos);
    co_await NextFrame{};
  }
  if (LocationPointer* p = Current())
    if (GameObject* pivot = p->Pivot.Get()) pivot->SetActive(false);
  m_coShowDir = {};
}

void LocationRadar::UpdatePosTo(const Vector3& pos) {
  GameManager* gm = GameManager::Instance();
  Component* cam = gm ? gm->MainCamera.Get() : nullptr;
  LocationPointer* pointer = Current();
  if (!cam || !pointer) return;
  const Vector3 incoming = (cam->transform()->position() - pos).Normalized();
  const float angle = GetHitAngle(*cam->transform(), incoming);
  // A place straight ahead (angle 0) gives -90, one directly to the right (angle 90) gives -180.
  pointer->SetPivotAngle(-(angle + 90.0f));
}

float LocationRadar::HitAngleFromForward(const Vector3& forward, const Vector3& incomingDir) {
  // Worked in double: near 0 and 180 degrees the arc cosine turns float
  // rounding of the cosine into hundredths of a degree.
  const Vector3 up = Vector3::Up();
  // Height is dropped from both directions, so only the compass bearing counts.
  const Vector3 flat = forward - up * Vector3::Dot(forward, up);
  const double fx = flat.x, fy = flat.y, fz = flat.z;
  const double tx = -incomingDir.x, tz = -incomingDir.z;
  const double denom = std::sqrt((fx * fx + fy * fy + fz * fz) * (tx * tx + tz * tz));
  // Looking straight up or down, or a place right above or below, leaves no bearing; 0 avoids
  // dividing by zero.
  if (denom < 1e-15) return 0.0f;
  // Rounding can push the ratio just past 1, where acos would return NaN.
  const double cosine = std::clamp((fx * tx + fz * tz) / denom, -1.0, 1.0);
  const double unsignedAngle = std::acos(cosine) * (180.0 / 3.14159265358979323846);
  // Up . (forward x target): the y part of the cross product.
  const double crossY = fz * tx - fx * tz;
  // The arc cosine gives only 0 to 180, so the cross product supplies the side: facing +z, a place
  // toward +x has crossY = 1 and yields +90.
  return static_cast<float>(crossY < 0 ? -unsignedAngle : unsignedAngle);
}

float LocationRadar::GetHitAngle(const Transform& player, const Vector3& incomingDir) {
  return HitAngleFromForward(player.forward(), incomingDir);
}

}  // namespace zb::game
