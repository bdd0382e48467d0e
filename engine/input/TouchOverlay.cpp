/*
 * Paints the touch controls through a foreground drawer registered on the current UI's backend.
 * Update registers that drawer and remembers which UI holds it; the backend then calls back into
 * Draw, which reads layout, opacity and held state from the touch device at paint time. The drawer
 * captures this object, so the destructor takes it back out while that UI is still the current
 * one.
 */
#include "engine/input/TouchOverlay.h"

#include <algorithm>

#include "engine/input/InputSystem.h"
#include "engine/ui/UiBackend.h"
#include "engine/ui/UiSystem.h"

namespace zb {
namespace {
Color White(float a) { return Color(1, 1, 1, a); }
}  // namespace

TouchOverlay::~TouchOverlay() {
  // The UI may be gone first (then its drawers went with it).
  if (m_ui && UiSystem::Instance() == m_ui && m_ui->Backend()) m_ui->Backend()->RemoveForeground(m_drawer);
}

void TouchOverlay::Update(InputSystem* system) {
  m_system = system;
  UiSystem* ui = UiSystem::Instance();
  UiBackend* backend = ui ? ui->Backend() : nullptr;
  // Checking the UI pointer alone is not enough: the same UI may have lost the drawer, and then it
  // has to be added again.
  if (!backend || (ui == m_ui && backend->HasForeground(m_drawer))) return;
  m_ui = ui;
  m_drawer = backend->AddForeground([this](ShapePainter& shapes) {
    if (m_system && m_system->TouchOverlayVisible()) Draw(m_system->Touch(), shapes);
  });
}

void TouchOverlay::Draw(const TouchDevice& touch, ShapePainter& shapes) {
  const TouchLayout l = touch.Layout();
  const float a = std::clamp(touch.Opacity, 0.0f, 1.0f);
  const Color fill = White(0.25f * a);
  const Color line = White(0.8f * a);
  // Half a millimetre thick, but at least 1.5 units: 6 units per mm gives 3, while 2 units per mm
  // would give 1 and is raised to 1.5.
  const float stroke = std::max(1.5f, 0.5f * l.unitsPerMm);

  // Stick: a ring where the thumb landed (or at rest) and the knob.
  Vector2 base = touch.StickActive() ? touch.StickOrigin() : l.stickRestCentre;
  Vector2 knob = base;
  if (touch.StickActive()) {
    Vector2 v = TouchLayout::StickValue(touch.StickOrigin(), touch.StickThumb(), l.stickRadius);
    // StickValue has y up and the screen has y down, hence the sign flip: a full push forward, (0,
    // 1), draws the knob one radius above the base.
    knob = base + Vector2(v.x, -v.y) * l.stickRadius;
  }
  shapes.Disc(base, l.stickRadius, fill, 48);
  shapes.Ring(base, l.stickRadius, line, 48, stroke);
  shapes.Disc(knob, l.stickRadius * 0.45f, White(0.6f * a), 32);

  // Buttons, brighter while held. Action1 (jump) shows an upward chevron,
  // Action2 (meow) a dot with two arcs.
  auto button = [&](Vector2 c, bool held) {
    shapes.Disc(c, l.buttonRadius, held ? White(0.55f * a) : fill, 40);
    shapes.Ring(c, l.buttonRadius, line, 40, stroke);
  };
  button(l.action1Centre, touch.IsHeld(InputControl::Action1));
  button(l.action2Centre, touch.IsHeld(InputControl::Action2));
  const float r = l.buttonRadius;
  Vector2 c1 = l.action1Centre;
  shapes.Triangle({c1.x, c1.y - 0.45f * r}, {c1.x - 0.4f * r, c1.y + 0.25f * r}, {c1.x + 0.4f * r, c1.y + 0.25f * r},
                  line);
  Vector2 c2 = l.action2Centre;
  const Vector2 dot{c2.x - 0.3f * r, c2.y};
  shapes.Disc(dot, 0.12f * r, line, 16);
  shapes.Arc(dot, 0.35f * r, -0.9f, 0.9f, 12, line, stroke);
  shapes.Arc(dot, 0.6f * r, -0.9f, 0.9f, 12, line, stroke);
}

}  // namespace zb
