#pragma once
// Draws the on-screen stick and buttons over the UI while the touch device is
// the active device: it keeps a foreground drawer on the current world's UI
// backend (re-added when the UI changes). Nothing to call from the UI side.

namespace zb {

class InputSystem;
class ShapePainter;
class TouchDevice;
class UiSystem;

class TouchOverlay {
 public:
  TouchOverlay() = default;
  ~TouchOverlay();
  TouchOverlay(const TouchOverlay&) = delete;
  TouchOverlay& operator=(const TouchOverlay&) = delete;

  /// Keeps the drawer on the current world's UI; called every frame.
  void Update(InputSystem* system);
  /// Draws the controls.
  static void Draw(const TouchDevice& touch, ShapePainter& shapes);

 private:
  UiSystem* m_ui = nullptr;
  int m_drawer = 0;
  InputSystem* m_system = nullptr;
};

}  // namespace zb
