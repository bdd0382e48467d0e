#pragma once
// Keyboard and pad play for the menus: the stick (arrows, WASD, left stick)
// moves a highlight between the controls that can be reached on screen right
// now, "Action1" (Space, pad south) presses the highlighted one, "Action2"
// (E, pad east) presses the visible "Back" or "Close" button. Pressing a
// drop-down opens its list: the stick then moves the mark through it,
// "Action1" picks the marked option and "Action2" closes the list. Touch and
// mouse work as always; the highlight is the pointer's hover, moved onto the
// control.
//
// Text fields: from the keyboard, pressing one puts the typing into it
// (Return leaves it). A pad cannot type into a field, so pressing one from a
// pad opens the on-screen keyboard on the field's text and writes the
// result back when it is confirmed; a pad that moves while a field still
// has the typing ends the typing and moves on.

#include "engine/core/Behaviour.h"
#include "engine/ui/Widget.h"

#include <memory>
#include <vector>

namespace zb {
class Dropdown;
class OnScreenKeyboard;
class Widget;
}  // namespace zb

namespace zb::game {

class MenuNavigator : public Behaviour {
  ZB_COMPONENT(MenuNavigator)

 public:
  float Threshold = 0.5f;     ///< stick deflection (0..1) that counts as a push
  float RepeatDelay = 0.35f;  ///< seconds a held push waits before it repeats

  /// Moves the highlight one step in `dir` (screen axes, +y up).
  void Move(Vector2 dir);
  /// Presses the highlighted control.
  void Activate();
  /// Presses the reachable "Back" / "Close" button, if any.
  void GoBack();
  Widget* Selected() const { return m_selected.Get(); }
  /// Controls under this object that the pointer could reach now.
  std::vector<Widget*> Reachable() const;
  /// Highlights `w` (null clears the highlight).
  void Select(Widget* w);

  void Update() override;
  void Reflect(FieldVisitor& v) override;

 private:
  /// The drop-down under this object whose list is open, if any.
  Dropdown* OpenList() const;
  /// The on-screen keyboard session opened for a field, when it closed.
  void FinishFieldKeyboard();

  Ref<Widget> m_selected;
  Ref<Widget> m_keyboardField;                   ///< the field the session types into
  std::shared_ptr<OnScreenKeyboard> m_keyboard;  ///< the session opened from a pad
  Vector2 m_lastDir;
  float m_repeatTimer = 0;
};

}  // namespace zb::game
