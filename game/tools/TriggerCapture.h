#pragma once
// Makes one capture of the main camera every time its object is enabled. A
// designer drops it on an object and toggles that object; the game itself
// never starts a capture.

#include "engine/core/Behaviour.h"

namespace zb::game {

class TriggerCapture : public Behaviour {
  ZB_COMPONENT(TriggerCapture)

 public:
  bool UseSimple = false;  ///< one pass over transparent black instead of the black-and-white two-pass capture

  /// How many captures this component attempted (for tools and tests).
  int CaptureCount() const { return m_captures; }

  void OnEnable() override;
  void Reflect(FieldVisitor& v) override;

 private:
  int m_captures = 0;
};

}  // namespace zb::game
