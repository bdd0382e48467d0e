#pragma once
// One pointer graphic of the radar: the pivot object that turns (and is shown
// only while a display runs) and the image whose opacity fades. Lives on the
// pivot's object so the radar's Pointers list can name it by path.

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {
class Image;
}

namespace zb::game {

class LocationPointer : public Component {
  ZB_COMPONENT(LocationPointer)

 public:
  Ref<GameObject> Pivot;  ///< turned about the screen's depth axis, shown while pointing
  Ref<zb::Image> Image;   ///< its colour's opacity fades over the display

  /// Turns the pivot to `degrees` about the screen's depth axis. The UI draws
  /// rectangles unrotated, so the pivot's child widgets are also moved round
  /// the pivot to where the turn takes them (their rest offsets recorded on
  /// the first turn): a graphic placed off-centre swings round the pivot.
  void SetPivotAngle(float degrees);
  float PivotAngle() const { return m_angle; }

  void Reflect(FieldVisitor& v) override;

 private:
  struct RestOffset {
    Ref<Component> rect;  ///< a RectTransform below the pivot
    Vector2 position;     ///< its AnchoredPosition with the pivot unturned
  };
  std::vector<RestOffset> m_rest;
  bool m_restRecorded = false;
  float m_angle = 0;
};

}  // namespace zb::game
