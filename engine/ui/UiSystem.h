#pragma once
// Runs the screen UI each frame (FramePhase::Render, after the cameras):
// lays out every enabled Canvas (in SortOrder), hit-tests the pointer against
// the widgets (topmost first; CanvasGroups can let it through), delivers
// presses, clicks, drags, wheel, text and keys, then draws everything
// through the UI backend (UiBackend) and hands the triangles to the renderer.
// Platform events arrive already read (UiInput, engine/platform). Without a GPU (headless)
// the same layout and events run; only the hand-over is skipped.
//
//   UiSystem ui(world, &renderer);
//
// Scripts and tests drive it with ScriptClick / Click / TypeText / PressKey.
// Screen coordinates are pixels from the bottom-left corner.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/Widget.h"

namespace zb {

class Canvas;
class UiBackend;
struct UiInput;
class Renderer;
class Texture;
class World;

class UiSystem {
 public:
  UiSystem(World& world, Renderer* renderer);
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  static UiSystem* Instance();
  /// The drawing backend; null when this one never joined the world.
  UiBackend* Backend() const { return m_backend.get(); }

  // --- Input (real events arrive through EventPump; these are for scripts) ---
  void PointerMove(Vector2 pos);
  void PointerDown(Vector2 pos);
  void PointerUp(Vector2 pos);
  void Scroll(float steps);
  /// Presses at `pos` this frame and releases there next frame.
  void ScriptClick(Vector2 pos);
  /// ScriptClick at the centre of the widget's last layout; false when it
  /// was not laid out last frame (inactive, disabled canvas, never drawn).
  bool Click(const Widget& w);
  void TypeText(const std::string& utf8);
  void PressKey(UiKey key);

  /// The topmost widget that takes the pointer at `pos`, from the last layout.
  Widget* HitTest(Vector2 pos) const;
  Widget* Hovered() const { return m_hovered.Get(); }
  Widget* Focused() const { return m_focused.Get(); }
  /// The control the keyboard or a pad has moved to: drawn with a ring that
  /// stands out from its face (UiStyle::FocusRing). A real mouse move clears it.
  void SetHighlight(Widget* w) { m_highlight = w; }
  Widget* Highlighted() const { return m_highlight.Get(); }
  Vector2 PointerPosition() const { return m_pointer; }
  /// A text field has the focus or the keyboard dialog is up: the platform's
  /// text input (IME, phone keyboard) is on exactly while this holds.
  bool WantsTextInput() const;

  /// One UI frame (the Render hook calls it).
  void Frame();

 private:
  struct Item {
    Widget* widget;
    UiRect rect, clip;
    float alpha, scale;
    bool interactable, blocks;
  };
  struct PointerEvent {
    enum Kind { Move, Down, Up, Wheel, Text, Key } kind = Move;
    Vector2 pos;
    float wheel = 0;
    std::string text;
    UiKey key = UiKey::Return;
    static PointerEvent Make(Kind k, Vector2 p, float wheel = 0) {
      PointerEvent e;
      e.kind = k;
      e.pos = p;
      e.wheel = wheel;
      return e;
    }
  };

  void Layout();
  void LayoutNode(class GameObject* go, const UiRect& parent, const UiRect& clip, float scale, float alpha,
                  bool interactable, bool blocks, const UiRect* forced = nullptr);
  const Item* FindItem(const Widget* w) const;
  Widget* PopupOwner() const;
  void Dispatch(const PointerEvent& e);
  void SetFocus(Widget* w);
  void SyncTextInput();
  void DrawKeyboardDialog(class UiPainter& p);
  void DrawHighlight(class UiPainter& p);
  UiRect KeyboardRect(int part) const;  ///< 0 dialog, 1 text box, 2 OK, 3 Cancel
  void OnPlatformEvent(const UiInput& in);

  World& m_world;
  Renderer* m_renderer;
  std::unique_ptr<UiBackend> m_backend;  ///< null when this one never joined the world
  std::vector<int> m_hooks;
  int m_listener = 0;

  std::vector<Item> m_items;
  std::vector<PointerEvent> m_events, m_nextFrame;
  Vector2 m_pointer{-1, -1};
  bool m_down = false;
  Ref<Widget> m_pressed, m_hovered, m_focused, m_highlight;
  bool m_keyboardPressOk = false, m_keyboardPressCancel = false;
  int m_screenW = 0, m_screenH = 0;
};

}  // namespace zb
