/*
 * Turns a radar pointer's pivot and carries its child widgets round with it.
 */
#include "game/world/LocationPointer.h"

#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace zb::game {

void LocationPointer::Reflect(FieldVisitor& v) {
  v.Field("Pivot", Pivot);
  v.Field("Image", Image);
}

void LocationPointer::SetPivotAngle(float degrees) {
  GameObject* pivot = Pivot.Get();
  if (!pivot) return;
  m_angle = degrees;
  const Quaternion turn = Quaternion::Euler(0, 0, degrees);
  pivot->transform()->SetLocalRotation(turn);
  // Recorded once, before any child is moved. Each call turns these rest offsets afresh, so turns
  // never add up: a child resting at (10, 0) lands at (0, 10) for 90 degrees, however often it is
  // called.
  if (!m_restRecorded) {
    m_restRecorded = true;
    for (Transform* child : pivot->transform()->Children())
      if (auto* rt = child->gameObject()->GetComponent<RectTransform>()) m_rest.push_back({rt, rt->AnchoredPosition});
  }
  for (const RestOffset& r : m_rest) {
    auto* rt = static_cast<RectTransform*>(r.rect.Get());
    if (!rt) continue;
    const Vector3 p = turn * Vector3{r.position.x, r.position.y, 0};
    rt->AnchoredPosition = {p.x, p.y};
  }
}

}  // namespace zb::game
