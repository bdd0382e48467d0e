#pragma once
// A one-line message box that closes itself after kShowSeconds of game time
// (or the time ShowFor gives).
// A second message while the box is up replaces the text and starts the full
// wait again. The connection and room flow of the menu reports its failures
// here; the box's close button calls Close.

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

namespace zb {
class Label;
}

namespace zb::game {

class MenuGameMessage : public Behaviour {
  ZB_COMPONENT(MenuGameMessage)

 public:
  static constexpr float kShowSeconds = 2.0f;  ///< seconds of scaled game time the box stays up

  Ref<Label> TxtMessage;  ///< the message text

  /// Sets the text and shows the box.
  void Init(const std::string& message);
  /// Sets the text and shows the box for `seconds` (a longer read).
  void ShowFor(const std::string& message, float seconds);
  /// Activates the box and (re)starts the auto-close wait.
  void Show();
  /// Stops a pending auto-close and hides the box.
  void Close();
  /// Waits the show time (game time), then closes.
  Routine AutoClose();

  bool AutoClosePending() const { return static_cast<bool>(m_coAutoClose); }

  void Reflect(FieldVisitor& v) override;

 private:
  RoutineHandle m_coAutoClose;  ///< the pending auto-close, if any
  float m_showSeconds = kShowSeconds;
};

}  // namespace zb::game
