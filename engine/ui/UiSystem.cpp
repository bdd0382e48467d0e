#include "engine/ui/UiSystem.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/FrameProfile.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/platform/EventPump.h"
#include "engine/render/OverlayDrawList.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {
UiSystem::UiSystem(World& world, Renderer* renderer) : m_world(world), m_renderer(renderer) {
  if (!world.AddService(this)) {
    Log::Error("A World has one UiSystem; this second one shows nothing");
    return;
  }
  IMGUI_CHECKVERSION();
  m_imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(m_imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  UiPainter::BuildFonts();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  m_fontTexture = std::make_shared<Texture>(
      w, h, TextureFormat::R8, std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h)));
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(m_fontTexture.get()));
  io.Fonts->ClearTexData();

  m_hooks.push_back(world.AddHook(
      FramePhase::Render,
      [this] {
        ProfileScope profile(ProfileSection::UI);
        Frame();
      },
      Renderer::kUiOrder));
  m_listener = EventPump::Listen(world, [this](const SDL_Event& e) { OnSdlEvent(&e); });
}

UiSystem::~UiSystem() {
  if (!m_imgui) return;  // never joined the world
  for (int id : m_hooks) m_world.RemoveHook(id);
  EventPump::StopListening(m_world, m_listener);
  for (Canvas* c : Canvas::All())
    for (Widget* w : c->gameObject()->GetComponentsInChildren<Widget>(true)) w->ClearLayout();
  ImGui::DestroyContext(m_imgui);
  m_world.RemoveService(this);
}

UiSystem* UiSystem::Instance() {
  World* world = World::Current();
  return world ? world->Service<UiSystem>() : nullptr;
}

// --- Input ---------------------------------------------------------------------

void UiSystem::PointerMove(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Move, pos)); }
void UiSystem::PointerDown(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Down, pos)); }
void UiSystem::PointerUp(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Up, pos)); }
void UiSystem::Scroll(float steps) { m_events.push_back(PointerEvent::Make(PointerEvent::Wheel, m_pointer, steps)); }
void UiSystem::TypeText(const std::string& utf8) {
  PointerEvent e = PointerEvent::Make(PointerEvent::Text, m_pointer);
  e.text = utf8;
  m_events.push_back(e);
}
void UiSystem::PressKey(UiKey key) {
  PointerEvent e = PointerEvent::Make(PointerEvent::Key, m_pointer);
  e.key = key;
  m_events.push_back(e);
}

void UiSystem::ScriptClick(Vector2 pos) {
  m_events.push_back(PointerEvent::Make(PointerEvent::Move, pos));
  m_events.push_back(PointerEvent::Make(PointerEvent::Down, pos));
  m_nextFrame.push_back(PointerEvent::Make(PointerEvent::Up, pos));
}

bool UiSystem::Click(const Widget& w) {
  if (!w.WasLaidOut()) return false;
  ScriptClick(w.ScreenRect().Center());
  return true;
}

void UiSystem::OnSdlEvent(const void* ev) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  // Mouse positions come in window points; layout is in drawable pixels, y up.
  auto toScreen = [](Uint32 windowId, int x, int y) {
    SDL_Window* win = SDL_GetWindowFromID(windowId);
    int ww = 1, wh = 1, pw = 1, ph = 1;
    if (win) {
      SDL_GetWindowSize(win, &ww, &wh);
      SDL_GL_GetDrawableSize(win, &pw, &ph);
    }
    float sx = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
    float sy = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
    return Vector2{static_cast<float>(x) * sx, static_cast<float>(ph) - static_cast<float>(y) * sy};
  };
  switch (e.type) {
    case SDL_MOUSEMOTION:
      m_highlight.Reset();  // the mouse is in charge again
      PointerMove(toScreen(e.motion.windowID, e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) PointerDown(toScreen(e.button.windowID, e.button.x, e.button.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) PointerUp(toScreen(e.button.windowID, e.button.x, e.button.y));
      break;
    case SDL_MOUSEWHEEL: Scroll(static_cast<float>(e.wheel.y)); break;
    case SDL_TEXTINPUT: TypeText(e.text.text); break;
    case SDL_KEYDOWN:
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: PressKey(UiKey::Return); break;
        case SDLK_BACKSPACE: PressKey(UiKey::Backspace); break;
        case SDLK_DELETE: PressKey(UiKey::Delete); break;
        case SDLK_ESCAPE: PressKey(UiKey::Escape); break;
        case SDLK_LEFT: PressKey(UiKey::Left); break;
        case SDLK_RIGHT: PressKey(UiKey::Right); break;
        case SDLK_HOME: PressKey(UiKey::Home); break;
        case SDLK_END: PressKey(UiKey::End); break;
        case SDLK_TAB: PressKey(UiKey::Tab); break;
        case SDLK_UP: PressKey(UiKey::Up); break;
        case SDLK_DOWN: PressKey(UiKey::Down); break;
        default: break;
      }
      break;
    default: break;
  }
}

// --- Layout --------------------------------------------------------------------

void UiSystem::LayoutNode(GameObject* go, const UiRect& parent, const UiRect& clip, float scale, float alpha,
                          bool interactable, bool blocks, const UiRect* forced) {
  if (!go->activeSelf() || go->IsPendingDestroy()) return;
  UiRect rect = parent;
  RectTransform* rt = go->GetComponent<RectTransform>();
  if (forced)
    rect = *forced;
  else if (rt)
    rect = rt->Compute(parent, scale);
  if (rt) rt->SetScreenRect(rect);
  if (CanvasGroup* g = go->GetComponent<CanvasGroup>()) {
    alpha *= math::Saturate(g->Alpha);
    interactable = interactable && g->Interactable;
    blocks = blocks && g->BlocksRaycasts;
  }
  for (Widget* w : go->GetComponents<Widget>()) {
    w->SetLayout(rect, scale);
    m_items.push_back({w, rect, clip, alpha, scale, interactable && w->IsInteractable(), blocks});
  }
  ScrollList* list = go->GetComponent<ScrollList>();
  if (!list) {
    for (Transform* c : go->transform()->Children())
      LayoutNode(c->gameObject(), rect, clip, scale, alpha, interactable, blocks);
    return;
  }
  // A scroll list stacks its children from the top and clips them.
  UiRect inner = clip.Intersect(rect);
  float y = list->Padding;
  float top = rect.yMax() + list->ScrollPosition * scale;
  bool first = true;
  for (Transform* c : go->transform()->Children()) {
    GameObject* child = c->gameObject();
    if (!child->activeSelf()) continue;
    if (!first) y += list->Spacing;
    first = false;
    RectTransform* rt = child->GetComponent<RectTransform>();
    float h = rt ? rt->SizeDelta.y : 80.0f;
    UiRect row{rect.x + list->Padding * scale, top - (y + h) * scale, rect.w - 2 * list->Padding * scale, h * scale};
    y += h;
    // Rows take the list's width and their own height, whatever their anchors say.
    LayoutNode(child, row, inner, scale, alpha, interactable, blocks, &row);
  }
  list->SetContentHeight(y + list->Padding, rect.h / std::max(scale, 1e-4f));
}

void UiSystem::Layout() {
  m_items.clear();
  std::vector<Canvas*> canvases;
  for (Canvas* c : Canvas::All())
    if (c->Enabled && c->gameObject() && c->gameObject()->activeInHierarchy() && !c->IsPendingDestroy())
      canvases.push_back(c);
  std::stable_sort(canvases.begin(), canvases.end(), [](Canvas* a, Canvas* b) { return a->SortOrder < b->SortOrder; });
  // Widgets that are not laid out this frame forget their rectangle, so
  // Click() refuses hidden widgets.
  for (Canvas* c : Canvas::All())
    if (c->gameObject())
      for (Widget* w : c->gameObject()->GetComponentsInChildren<Widget>(true)) w->ClearLayout();
  UiRect screen{0, 0, static_cast<float>(m_screenW), static_cast<float>(m_screenH)};
  for (Canvas* c : canvases) {
    float scale = c->ScaleFor(m_screenW, m_screenH);
    GameObject* go = c->gameObject();
    // The canvas object itself is the screen; its RectTransform (if any) is ignored.
    float alpha = 1;
    bool interactable = true, blocks = true;
    if (CanvasGroup* g = go->GetComponent<CanvasGroup>()) {
      alpha = math::Saturate(g->Alpha);
      interactable = g->Interactable;
      blocks = g->BlocksRaycasts;
    }
    for (Widget* w : go->GetComponents<Widget>()) {
      w->SetLayout(screen, scale);
      m_items.push_back({w, screen, screen, alpha, scale, interactable && w->IsInteractable(), blocks});
    }
    for (Transform* t : go->transform()->Children())
      LayoutNode(t->gameObject(), screen, screen, scale, alpha, interactable, blocks);
  }
}

const UiSystem::Item* UiSystem::FindItem(const Widget* w) const {
  for (const Item& it : m_items)
    if (it.widget == w) return &it;
  return nullptr;
}

Widget* UiSystem::HitTest(Vector2 pos) const {
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (!it->blocks || !it->widget->IsRaycastTarget() || it->alpha <= 0.001f) continue;
    if (it->rect.Contains(pos) && it->clip.Contains(pos)) return it->widget;
  }
  return nullptr;
}

Widget* UiSystem::PopupOwner() const {
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
    if (it->widget->HasPopup()) return it->widget;
  return nullptr;
}

// --- Events --------------------------------------------------------------------

void UiSystem::SetFocus(Widget* w) {
  Widget* old = m_focused.Get();
  if (old == w) return;
  m_focused = w;
  if (old) old->HandleFocusLost();
}

bool UiSystem::WantsTextInput() const { return OnScreenKeyboard::Current() != nullptr || m_focused.Get() != nullptr; }

void UiSystem::SyncTextInput() {
  // Decided from the state every frame, not on focus changes: a field that
  // lets go and a keyboard dialog opened later by a screen would otherwise
  // leave the platform's text input off while something waits for typing.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  bool want = WantsTextInput();
  if (want == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (want)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

UiRect UiSystem::KeyboardRect(int part) const {
  float s = std::min(static_cast<float>(m_screenW) / 1920.0f, static_cast<float>(m_screenH) / 1080.0f);
  s = std::max(s, 0.3f);
  UiRect dlg{m_screenW * 0.5f - 560 * s, m_screenH * 0.5f - 170 * s, 1120 * s, 340 * s};
  switch (part) {
    case 1: return {dlg.x + 40 * s, dlg.y + 140 * s, dlg.w - 80 * s, 100 * s};
    case 2: return {dlg.xMax() - 340 * s, dlg.y + 30 * s, 300 * s, 90 * s};
    case 3: return {dlg.xMax() - 680 * s, dlg.y + 30 * s, 300 * s, 90 * s};
    default: return dlg;
  }
}

void UiSystem::Dispatch(const PointerEvent& e) {
  std::shared_ptr<OnScreenKeyboard> kb = OnScreenKeyboard::Current();
  if (e.kind == PointerEvent::Move || e.kind == PointerEvent::Down || e.kind == PointerEvent::Up) m_pointer = e.pos;

  // The keyboard dialog is modal: it takes every event while visible.
  if (kb) {
    switch (e.kind) {
      case PointerEvent::Text: kb->Type(e.text); break;
      case PointerEvent::Key:
        if (e.key == UiKey::Return)
          kb->Done();
        else if (e.key == UiKey::Escape)
          kb->Cancel();
        else if (e.key == UiKey::Backspace)
          kb->Backspace();
        break;
      case PointerEvent::Down:
        m_down = true;
        m_keyboardPressOk = KeyboardRect(2).Contains(e.pos);
        m_keyboardPressCancel = KeyboardRect(3).Contains(e.pos);
        break;
      case PointerEvent::Up:
        m_down = false;
        if (m_keyboardPressOk && KeyboardRect(2).Contains(e.pos)) kb->Done();
        if (m_keyboardPressCancel && KeyboardRect(3).Contains(e.pos)) kb->Cancel();
        m_keyboardPressOk = m_keyboardPressCancel = false;
        break;
      default: break;
    }
    m_pressed.Reset();
    return;
  }

  switch (e.kind) {
    case PointerEvent::Move:
      if (Widget* p = m_pressed.Get()) p->HandleDrag(e.pos);
      break;
    case PointerEvent::Down: {
      m_down = true;
      if (Widget* popup = PopupOwner()) {
        if (popup->PopupContains(e.pos)) {
          m_pressed = popup;
          return;
        }
        popup->ClosePopup();
        // A click outside an open list only closes it, and so does a second
        // click on its header (the release must not open it again).
        m_pressed.Reset();
        return;
      }
      Widget* hit = HitTest(e.pos);
      const Item* item = hit ? FindItem(hit) : nullptr;
      bool usable = item && item->interactable && hit->IsSelectable();
      SetFocus(usable && hit->WantsFocus() ? hit : nullptr);
      m_pressed = usable ? hit : nullptr;
      if (usable) hit->HandlePointerDown(e.pos);
      break;
    }
    case PointerEvent::Up: {
      m_down = false;
      Widget* p = m_pressed.Get();
      m_pressed.Reset();
      if (!p) return;
      if (p->HasPopup() && p->PopupContains(e.pos)) {
        p->HandlePopupClick(e.pos);
        return;
      }
      p->HandlePointerUp(e.pos);
      const Item* item = FindItem(p);
      if (item && item->interactable && HitTest(e.pos) == p) p->HandleClick(e.pos);
      break;
    }
    case PointerEvent::Wheel: {
      if (Widget* popup = PopupOwner(); popup && popup->PopupContains(m_pointer) && popup->HandlePopupScroll(e.wheel))
        break;
      // The innermost scroll list under the pointer takes the wheel.
      for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->rect.Contains(m_pointer) && it->clip.Contains(m_pointer) && it->blocks &&
            it->widget->HandleScroll(e.wheel))
          break;
      break;
    }
    case PointerEvent::Text:
      if (Widget* f = m_focused.Get()) f->HandleText(e.text);
      break;
    case PointerEvent::Key:
      if (Widget* popup = PopupOwner(); popup && popup->HandlePopupKey(e.key)) break;
      if (Widget* f = m_focused.Get()) {
        f->HandleKey(e.key);
        if (e.key == UiKey::Return || e.key == UiKey::Escape || e.key == UiKey::Tab) SetFocus(nullptr);
      }
      break;
  }
}

// --- Frame ---------------------------------------------------------------------

void UiSystem::DrawKeyboardDialog(UiPainter& p) {
  std::shared_ptr<OnScreenKeyboard> kb = OnScreenKeyboard::Current();
  if (!kb) return;
  const UiStyle& st = UiStyle::Default();
  float s = KeyboardRect(0).h / 340.0f;
  p.scale = s;
  p.alpha = 1;
  p.RoundedRect({0, 0, static_cast<float>(m_screenW), static_cast<float>(m_screenH)}, st.Overlay, 0);
  UiRect dlg = KeyboardRect(0);
  p.RoundedRect({dlg.x, dlg.y - 8 * s, dlg.w, dlg.h}, st.Shadow, st.CornerRadius * s);
  p.RoundedRect(dlg, st.Panel, st.CornerRadius * s);
  p.Label({dlg.x + 40 * s, dlg.yMax() - 90 * s, dlg.w - 80 * s, 70 * s},
          kb->title().empty() ? "Type a message" : kb->title(), 36 * s, st.Text, 3, false, false, true);
  UiRect box = KeyboardRect(1);
  p.RoundedRect(box, Color{1, 1, 1, 1}, 16 * s);
  p.RoundedRectOutline(box, st.Secondary, 16 * s, 4 * s);
  Vector2 ext = UiPainter::MeasureText(kb->text(), 36 * s);
  float x = box.x + 20 * s + std::min(0.0f, box.w - 50 * s - ext.x);
  p.PushClip(box);
  p.Text({x, box.y + (box.h + ext.y) * 0.5f}, kb->text(), 36 * s, st.Text);
  if (std::fmod(Time::UnscaledTime(), 1.0) < 0.6)
    p.RoundedRect({x + ext.x + 3 * s, box.y + box.h * 0.25f, 3 * s, box.h * 0.5f}, st.Text, 0);
  p.PopClip();
  for (int part : {2, 3}) {
    UiRect b = KeyboardRect(part);
    Color face = part == 2 ? st.Primary : st.Track;
    p.RoundedRect({b.x, b.y - 5 * s, b.w, b.h}, UiStyle::Tint(face, -0.22f), st.CornerRadius * s);
    p.RoundedRect(b, face, st.CornerRadius * s);
    p.Label(b, part == 2 ? "OK" : "Cancel", 36 * s, part == 2 ? st.TextOnPrimary : st.Text, 4, false, false, true);
  }
}

void UiSystem::DrawHighlight(UiPainter& p) {
  Widget* h = m_highlight.Get();
  const Item* it = h && h->WasLaidOut() ? FindItem(h) : nullptr;
  if (!it || it->alpha <= 0.001f) return;
  const UiStyle& st = UiStyle::Default();
  p.scale = it->scale;
  p.alpha = 1;
  // On the widget's own edge, so it is seen against the widget's face.
  float g = st.FocusRingWidth * it->scale;
  UiRect r = h->ScreenRect();
  UiRect ring{r.x + g * 0.5f, r.y + g * 0.5f, r.w - g, r.h - g};
  p.RoundedRectOutline(ring, st.FocusRing(h->FaceColor()), st.CornerRadius * it->scale, g);
}

void UiSystem::Frame() {
  m_screenW = Display::Width();
  m_screenH = Display::Height();
  Layout();

  std::vector<PointerEvent> events;
  events.swap(m_events);
  m_events.swap(m_nextFrame);  // a scripted release waits for the next frame
  for (const PointerEvent& e : events) Dispatch(e);
  if (m_focused && (!m_focused->WasLaidOut())) SetFocus(nullptr);
  SyncTextInput();

  // Hover for the drawing below (a pressed widget stays "pressed" only while hovered).
  Widget* hit = OnScreenKeyboard::Current() ? nullptr : HitTest(m_pointer);
  m_hovered = hit;

  ImGui::SetCurrentContext(m_imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(std::max(1, m_screenW)), static_cast<float>(std::max(1, m_screenH)));
  io.DeltaTime = std::max(Time::UnscaledDeltaTime(), 1e-4f);
  io.MousePos = ImVec2(m_pointer.x, static_cast<float>(m_screenH) - m_pointer.y);
  io.MouseDown[0] = m_down;
  ImGui::NewFrame();
  UiPainter painter(ImGui::GetBackgroundDrawList(), static_cast<float>(m_screenH));
  UiRect screen{0, 0, static_cast<float>(m_screenW), static_cast<float>(m_screenH)};
  for (const Item& it : m_items) {
    if (it.alpha <= 0.001f) continue;
    painter.scale = it.scale;
    painter.alpha = it.alpha;
    bool needClip = !(it.clip == screen);
    if (needClip) painter.PushClip(it.clip);
    WidgetState st;
    st.interactable = it.interactable;
    st.hovered = it.widget == hit && it.interactable;
    st.pressed = it.widget == m_pressed.Get() && st.hovered;
    st.focused = it.widget == m_focused.Get();
    it.widget->Draw(painter, st);
    if (needClip) painter.PopClip();
  }
  DrawHighlight(painter);
  if (Widget* popup = PopupOwner()) {
    const Item* item = FindItem(popup);
    painter.scale = item ? item->scale : 1.0f;
    painter.alpha = 1;
    popup->DrawPopup(painter);
  }
  DrawKeyboardDialog(painter);
  ImGui::Render();

  if (!m_renderer || !m_renderer->HasGpu()) return;
  ImDrawData* dd = ImGui::GetDrawData();
  OverlayDrawList list;
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* cl = dd->CmdLists[n];
    uint32_t base = static_cast<uint32_t>(list.vertices.size());
    for (const ImDrawVert& v : cl->VtxBuffer) list.vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
    for (const ImDrawCmd& cmd : cl->CmdBuffer) {
      if (cmd.UserCallback) continue;
      OverlayCommand oc;
      oc.texture = reinterpret_cast<const Texture*>(cmd.GetTexID());
      oc.clipMinX = cmd.ClipRect.x;
      oc.clipMinY = cmd.ClipRect.y;
      oc.clipMaxX = cmd.ClipRect.z;
      oc.clipMaxY = cmd.ClipRect.w;
      oc.indexOffset = static_cast<uint32_t>(list.indices.size());
      oc.indexCount = cmd.ElemCount;
      for (unsigned i = 0; i < cmd.ElemCount; ++i)
        list.indices.push_back(base + cmd.VtxOffset +
                               static_cast<uint32_t>(cl->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]));
      list.commands.push_back(oc);
    }
  }
  m_renderer->DrawOverlay(list);
}

}  // namespace zb
