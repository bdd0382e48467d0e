#pragma once
// Base of every UI widget. A widget lives on an object below a Canvas, takes
// its rectangle from the object's RectTransform (or the parent's rectangle),
// draws itself through UiPainter and receives pointer, text and key events
// from UiSystem. Widgets work headless: state and events need no drawing.

#include <string_view>

#include "engine/core/ComponentLookup.h"
#include "engine/platform/UiInput.h"  // UiKey
#include "engine/ui/UiRect.h"

namespace zb {

class UiPainter;

/// What UiSystem knows about a widget in this frame.
struct WidgetState {
  bool hovered = false;      ///< the pointer is over it and nothing blocks
  bool pressed = false;      ///< pressed on it and not yet released
  bool focused = false;      ///< receives text and keys
  bool interactable = true;  ///< its own flag and every CanvasGroup above
};

class Widget : public Component {
 public:
  /// The screen rectangle of the last UI frame (pixels, bottom-left origin).
  const UiRect& ScreenRect() const { return m_rect; }
  /// Whether the last UI frame laid it out (on an enabled canvas, active).
  bool WasLaidOut() const { return m_laidOut; }

  virtual void Draw(UiPainter& p, const WidgetState& s) {
    (void)p;
    (void)s;
  }
  /// Blocks the pointer from what lies beneath.
  virtual bool IsRaycastTarget() const { return false; }
  /// Takes presses and clicks (buttons, sliders, fields...).
  virtual bool IsSelectable() const { return false; }
  /// The widget's own interactable flag.
  virtual bool IsInteractable() const { return true; }
  /// Its main fill, which the keyboard/pad highlight ring must stand out from.
  virtual Color FaceColor() const;

  virtual void HandlePointerDown(Vector2 pos) { (void)pos; }
  virtual void HandleDrag(Vector2 pos) { (void)pos; }
  virtual void HandlePointerUp(Vector2 pos) { (void)pos; }
  /// Pressed and released over the widget.
  virtual void HandleClick(Vector2 pos) { (void)pos; }
  /// Wheel steps, positive = content moves up.
  virtual bool HandleScroll(float steps) {
    (void)steps;
    return false;
  }
  virtual bool WantsFocus() const { return false; }
  virtual void HandleText(std::string_view utf8) { (void)utf8; }
  virtual void HandleKey(UiKey key) { (void)key; }
  virtual void HandleFocusLost() {}

  /// A popup (an open dropdown list) drawn over everything and hit first.
  virtual bool HasPopup() const { return false; }
  virtual bool PopupContains(Vector2 pos) const {
    (void)pos;
    return false;
  }
  virtual void DrawPopup(UiPainter& p) { (void)p; }
  virtual void HandlePopupClick(Vector2 pos) { (void)pos; }
  /// Wheel steps over the open popup; true when it took them.
  virtual bool HandlePopupScroll(float steps) {
    (void)steps;
    return false;
  }
  /// Keys while the popup is open (they go to it before the focused field).
  virtual bool HandlePopupKey(UiKey key) {
    (void)key;
    return false;
  }
  virtual void ClosePopup() {}

  // Set by UiSystem each frame.
  void SetLayout(const UiRect& r, float scale) {
    m_rect = r;
    m_scale = scale;
    m_laidOut = true;
  }
  void ClearLayout() { m_laidOut = false; }
  /// Screen pixels per reference pixel of this widget's canvas.
  float Scale() const { return m_scale; }

 private:
  UiRect m_rect;
  float m_scale = 1.0f;
  bool m_laidOut = false;
};

}  // namespace zb
