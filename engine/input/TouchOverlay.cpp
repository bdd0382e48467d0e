#include "engine/input/TouchOverlay.h"

#include <imgui.h>
#include <imgui_internal.h>  // context hooks

#include <algorithm>

#include "engine/input/InputSystem.h"

namespace zb {
namespace {
ImU32 Rgba(float r, float g, float b, float a) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, std::clamp(a, 0.0f, 1.0f)));
}
ImVec2 V(Vector2 v) { return ImVec2(v.x, v.y); }
}  // namespace

TouchOverlay::~TouchOverlay() {
  if (m_context) {
    ImGui::RemoveContextHook(m_context, m_drawHook);
    ImGui::RemoveContextHook(m_context, m_shutdownHook);
  }
}

void TouchOverlay::Update(InputSystem* system) {
  m_system = system;
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || ctx == m_context) return;
  if (m_context) {
    ImGui::RemoveContextHook(m_context, m_drawHook);
    ImGui::RemoveContextHook(m_context, m_shutdownHook);
  }
  m_context = ctx;
  ImGuiContextHook draw;
  draw.Type = ImGuiContextHookType_EndFramePre;
  draw.UserData = this;
  draw.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
    auto* self = static_cast<TouchOverlay*>(h->UserData);
    if (self->m_system && self->m_system->TouchOverlayVisible()) Draw(self->m_system->Touch());
  };
  m_drawHook = ImGui::AddContextHook(ctx, &draw);
  ImGuiContextHook shutdown;
  shutdown.Type = ImGuiContextHookType_Shutdown;
  shutdown.UserData = this;
  shutdown.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
    static_cast<TouchOverlay*>(h->UserData)->m_context = nullptr;  // the UI layer destroyed it
  };
  m_shutdownHook = ImGui::AddContextHook(ctx, &shutdown);
}

void TouchOverlay::Draw(const TouchDevice& touch) {
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const TouchLayout l = touch.Layout();
  const float a = std::clamp(touch.Opacity, 0.0f, 1.0f);
  const ImU32 fill = Rgba(1, 1, 1, 0.25f * a);
  const ImU32 line = Rgba(1, 1, 1, 0.8f * a);
  const float stroke = std::max(1.5f, 0.5f * l.unitsPerMm);

  // Stick: a ring where the thumb landed (or at rest) and the knob.
  Vector2 base = touch.StickActive() ? touch.StickOrigin() : l.stickRestCentre;
  Vector2 knob = base;
  if (touch.StickActive()) {
    Vector2 v = TouchLayout::StickValue(touch.StickOrigin(), touch.StickThumb(), l.stickRadius);
    knob = base + Vector2(v.x, -v.y) * l.stickRadius;
  }
  dl->AddCircleFilled(V(base), l.stickRadius, fill, 48);
  dl->AddCircle(V(base), l.stickRadius, line, 48, stroke);
  dl->AddCircleFilled(V(knob), l.stickRadius * 0.45f, Rgba(1, 1, 1, 0.6f * a), 32);

  // Buttons, brighter while held. Action1 (jump) shows an upward chevron,
  // Action2 (meow) a dot with two arcs.
  auto button = [&](Vector2 c, bool held) {
    dl->AddCircleFilled(V(c), l.buttonRadius, held ? Rgba(1, 1, 1, 0.55f * a) : fill, 40);
    dl->AddCircle(V(c), l.buttonRadius, line, 40, stroke);
  };
  button(l.action1Centre, touch.IsHeld(InputControl::Action1));
  button(l.action2Centre, touch.IsHeld(InputControl::Action2));
  const float r = l.buttonRadius;
  Vector2 c1 = l.action1Centre;
  dl->AddTriangleFilled(ImVec2(c1.x, c1.y - 0.45f * r), ImVec2(c1.x - 0.4f * r, c1.y + 0.25f * r),
                        ImVec2(c1.x + 0.4f * r, c1.y + 0.25f * r), line);
  Vector2 c2 = l.action2Centre;
  dl->AddCircleFilled(ImVec2(c2.x - 0.3f * r, c2.y), 0.12f * r, line, 16);
  dl->PathArcTo(ImVec2(c2.x - 0.3f * r, c2.y), 0.35f * r, -0.9f, 0.9f, 12);
  dl->PathStroke(line, 0, stroke);
  dl->PathArcTo(ImVec2(c2.x - 0.3f * r, c2.y), 0.6f * r, -0.9f, 0.9f, 12);
  dl->PathStroke(line, 0, stroke);
}

}  // namespace zb
