#pragma once
// Draws the on-screen stick and buttons with the UI layer's Dear ImGui
// context: once a context exists it hooks the end of every ImGui frame and
// adds the controls to the foreground draw list while the touch device is
// the active device. Nothing to call from the UI side.

#include <cstdint>

struct ImGuiContext;

namespace zb {

class InputSystem;
class TouchDevice;

class TouchOverlay {
 public:
  TouchOverlay() = default;
  ~TouchOverlay();
  TouchOverlay(const TouchOverlay&) = delete;
  TouchOverlay& operator=(const TouchOverlay&) = delete;

  /// Hooks (or re-hooks) the current ImGui context; called every frame.
  void Update(InputSystem* system);
  /// Adds the controls to the current ImGui frame's foreground draw list.
  static void Draw(const TouchDevice& touch);

 private:
  ImGuiContext* m_context = nullptr;
  uint32_t m_drawHook = 0;
  uint32_t m_shutdownHook = 0;
  InputSystem* m_system = nullptr;
};

}  // namespace zb
