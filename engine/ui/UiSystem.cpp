/*
 * Runs a World's UI from a single Render hook. Platform and scripted input is only queued on
 * arrival; Frame first lays out the canvases into m_items, then dispatches the queue against those
 * fresh rectangles, and finally draws from the same list. m_items is in paint order, with parents
 * before children and lower canvases first, so searches for the topmost widget walk it backwards.
 * An open popup gets presses, wheel steps and keys before the widgets below, and the on-screen
 * keyboard dialog comes ahead of both.
 */
#include "engine/ui/UiSystem.h"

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
#include "engine/platform/UiInput.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/OverlayDrawList.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/UiBackend.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {
UiSystem::UiSystem(World& world, Renderer* renderer) : m_world(world), m_renderer(renderer) {
  // When the world already has a UiSystem, m_backend stays null. That marks this object as inert,
  // and the destructor then leaves the world alone.
  if (!world.AddService(this)) {
    Log::Error("A World has one UiSystem; this second one shows nothing");
    return;
  }
  m_backend = std::make_unique<UiBackend>(GlyphAtlases::Of(world).Screen);

  // The hook and the listener below both capture `this`, so they must be removed before this
  // object goes away.
  m_hooks.push_back(world.AddHook(
      FramePhase::Render,
      [this] {
        ProfileScope profile(ProfileSection::UI);
        Frame();
      },
      Renderer::kUiOrder));
  m_listener = EventPump::Listen(world, [this](const auto& e) { OnPlatformEvent(ReadUiInput(e)); });
}

UiSystem::~UiSystem() {
  if (!m_backend) return;  // never joined the world
  // The world may be gone first; its canvases went with it.
  if (World::IsLive(&m_world)) {
    World::ActiveScope active(m_world);
    for (int id : m_hooks) m_world.RemoveHook(id);
    EventPump::StopListening(m_world, m_listener);
    // Without this, widgets would go on reporting a rectangle from a system that no longer lays
    // them out.
    for (Canvas* c : Canvas::All())
      for (Widget* w : c->gameObject()->GetComponentsInChildren<Widget>(true)) w->ClearLayout();
  }
  m_backend.reset();
  if (World::IsLive(&m_world)) m_world.RemoveService(this);
}

// Null when there is no current world or it has no UiSystem.
UiSystem* UiSystem::Instance() {
  World* world = World::Current();
  return world ? world->Service<UiSystem>() : nullptr;
}

// --- Input ---------------------------------------------------------------------

void UiSystem::PointerMove(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Move, pos)); }
void UiSystem::PointerDown(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Down, pos)); }
void UiSystem::PointerUp(Vector2 pos) { m_events.push_back(PointerEvent::Make(PointerEvent::Up, pos)); }
// Dispatch tests the wheel against m_pointer as it stands then, so moves queued ahead of this step
// count.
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
  // The release is dispatched one Frame after the press, so the pressed look gets drawn and the
  // widget is laid out again in between.
  m_nextFrame.push_back(PointerEvent::Make(PointerEvent::Up, pos));
}

// Queues a real pointer click at the widget's centre, so the usual hit test applies: a widget
// lying on top receives it instead. True means queued, not that the click arrived.
bool UiSystem::Click(const Widget& w) {
  if (!w.WasLaidOut()) return false;
  ScriptClick(w.ScreenRect().Center());
  return true;
}

void UiSystem::OnPlatformEvent(const UiInput& in) {
  switch (in.kind) {
    case UiInput::Kind::PointerMove:
      m_highlight.Reset();  // the mouse is in charge again
      PointerMove(in.position);
      break;
    case UiInput::Kind::PointerDown: PointerDown(in.position); break;
    case UiInput::Kind::PointerUp: PointerUp(in.position); break;
    case UiInput::Kind::Scroll: Scroll(in.scroll); break;
    case UiInput::Kind::Text: TypeText(in.text); break;
    case UiInput::Kind::Key: PressKey(in.key); break;
    case UiInput::Kind::None: break;
  }
}

// --- Layout --------------------------------------------------------------------

void UiSystem::LayoutNode(GameObject* go, const UiRect& parent, const UiRect& clip, float scale, float alpha,
                          bool interactable, bool blocks, const UiRect* forced) {
  // Leaving here skips the whole subtree, which then has no items to draw or hit.
  if (!go->activeSelf() || go->IsPendingDestroy()) return;
  // A node without a RectTransform passes its parent's rectangle through unchanged.
  UiRect rect = parent;
  RectTransform* rt = go->GetComponent<RectTransform>();
  if (forced)
    rect = *forced;
  else if (rt)
    rect = rt->Compute(parent, scale);
  if (rt) rt->SetScreenRect(rect);
  // Groups combine down the tree: alpha multiplies, so 0.5 inside 0.5 gives 0.25, while the two
  // flags can be turned off by a descendant but never back on.
  if (CanvasGroup* g = go->GetComponent<CanvasGroup>()) {
    alpha *= math::Saturate(g->Alpha);
    interactable = interactable && g->Interactable;
    blocks = blocks && g->BlocksRaycasts;
  }
  // Added before the children are visited, so a parent is painted beneath them and hit after them.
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
  // Counts down from the top of the content in reference pixels; it is scaled only when a row is
  // built.
  float y = list->Padding;
  // With y up, a larger ScrollPosition raises the content and brings later rows into view.
  float top = rect.yMax() + list->ScrollPosition * scale;
  bool first = true;
  for (Transform* c : go->transform()->Children()) {
    GameObject* child = c->gameObject();
    // Inactive rows take neither height nor spacing, so the list closes up around them.
    if (!child->activeSelf()) continue;
    if (!first) y += list->Spacing;
    first = false;
    RectTransform* rt = child->GetComponent<RectTransform>();
    float h = rt ? rt->SizeDelta.y : 80.0f;
    // With scale 2, padding 10, top 800 and a first row 50 high, the row runs from 680 up to 780:
    // padding and height both double.
    UiRect row{rect.x + list->Padding * scale, top - (y + h) * scale, rect.w - 2 * list->Padding * scale, h * scale};
    y += h;
    // Rows take the list's width and their own height, whatever their anchors say.
    LayoutNode(child, row, inner, scale, alpha, interactable, blocks, &row);
  }
  // Both values are in reference pixels, so the view height is divided by the scale; the floor
  // prevents division by zero.
  list->SetContentHeight(y + list->Padding, rect.h / std::max(scale, 1e-4f));
}

void UiSystem::Layout() {
  m_items.clear();
  std::vector<Canvas*> canvases;
  for (Canvas* c : Canvas::All())
    if (c->Enabled && c->gameObject() && c->gameObject()->activeInHierarchy() && !c->IsPendingDestroy())
      canvases.push_back(c);
  // The stable sort leaves canvases of equal SortOrder in the order Canvas::All gives them.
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
      // The canvas's own group sets the starting values that LayoutNode combines with groups
      // further down.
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

// Null if the widget was not laid out in the latest Layout, which callers treat as hidden.
const UiSystem::Item* UiSystem::FindItem(const Widget* w) const {
  for (const Item& it : m_items)
    if (it.widget == w) return &it;
  return nullptr;
}

Widget* UiSystem::HitTest(Vector2 pos) const {
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    // Skipped items let the pointer through to what lies below. A disabled widget is not skipped,
    // so it still shields the widgets under it.
    if (!it->blocks || !it->widget->IsRaycastTarget() || it->alpha <= 0.001f) continue;
    // The clip test keeps rows scrolled out of a list from taking clicks outside it.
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
  // Stored before the old widget is told, so a handler that asks for the focus already sees the
  // new owner.
  m_focused = w;
  if (old) old->HandleFocusLost();
}

bool UiSystem::WantsTextInput() const { return OnScreenKeyboard::Current() != nullptr || m_focused.Get() != nullptr; }

void UiSystem::SyncTextInput() {
  // Decided from the state every frame, not on focus changes: a field that
  // lets go and a keyboard dialog opened later by a screen would otherwise
  // leave the platform's text input off while something waits for typing.
  SetPlatformTextInput(WantsTextInput());
}

// Drawing and hit testing both take their rectangles from here, so they cannot drift apart. Part 1
// is the text box, 2 OK, 3 Cancel, and any other value the whole dialog.
UiRect UiSystem::KeyboardRect(int part) const {
  // The tighter screen side decides: 1280x720 gives two thirds, so the dialog is about 747 by 227.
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
  // This shared pointer keeps the keyboard alive through the calls below, even if one of them ends
  // the dialog.
  std::shared_ptr<OnScreenKeyboard> kb = OnScreenKeyboard::Current();
  // Updated before the modal branch, so hover is right as soon as the dialog closes.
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
        // Remembers which button the press began on. A release counts only over that same button,
        // so sliding off it cancels.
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
    // A widget pressed before the dialog opened is let go here, so a later release cannot click
    // it.
    m_pressed.Reset();
    return;
  }

  switch (e.kind) {
    case PointerEvent::Move:
      // Drags follow the pressed widget even when the pointer has left its rectangle.
      if (Widget* p = m_pressed.Get()) p->HandleDrag(e.pos);
      break;
    case PointerEvent::Down: {
      m_down = true;
      if (Widget* popup = PopupOwner()) {
        if (popup->PopupContains(e.pos)) {
          // The press is only noted; the choice is made on release, through HandlePopupClick.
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
      // Pressing anything that cannot take focus, empty space included, clears it. The old widget
      // hears of the loss before the new one handles its press.
      SetFocus(usable && hit->WantsFocus() ? hit : nullptr);
      m_pressed = usable ? hit : nullptr;
      if (usable) hit->HandlePointerDown(e.pos);
      break;
    }
    case PointerEvent::Up: {
      m_down = false;
      Widget* p = m_pressed.Get();
      // Cleared before any handler runs, so the press is already over from their point of view.
      m_pressed.Reset();
      if (!p) return;
      if (p->HasPopup() && p->PopupContains(e.pos)) {
        p->HandlePopupClick(e.pos);
        return;
      }
      // The pressed widget hears of every release outside its popup, but gets a click only if it
      // is still enabled and topmost under the pointer.
      p->HandlePointerUp(e.pos);
      const Item* item = FindItem(p);
      if (item && item->interactable && HitTest(e.pos) == p) p->HandleClick(e.pos);
      break;
    }
    case PointerEvent::Wheel: {
      // If the popup declines the step, the lists below get their chance.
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
        // The widget sees Return, Escape or Tab first and loses focus afterwards, so it can act on
        // the key while still focused.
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
  // The dialog is 340 reference pixels high, so its height gives back the scale KeyboardRect used.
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
  // Long text slides left to keep its end and the caret in view. At s = 1 the box is 1040 wide, so
  // text 1100 wide moves by -110 and ends 30 pixels inside the right edge.
  float x = box.x + 20 * s + std::min(0.0f, box.w - 50 * s - ext.x);
  p.PushClip(box);
  p.Text({x, box.y + (box.h + ext.y) * 0.5f}, kb->text(), 36 * s, st.Text);
  // Shown for 0.6 of every second, on unscaled time so that it does not depend on the game's time
  // scale.
  if (std::fmod(Time::UnscaledTime(), 1.0) < 0.6)
    p.RoundedRect({x + ext.x + 3 * s, box.y + box.h * 0.25f, 3 * s, box.h * 0.5f}, st.Text, 0);
  p.PopClip();
  for (int part : {2, 3}) {
    UiRect b = KeyboardRect(part);
    Color face = part == 2 ? st.Primary : st.Track;
    // A darker copy 5 reference pixels lower shows as the button's raised edge.
    p.RoundedRect({b.x, b.y - 5 * s, b.w, b.h}, UiStyle::Tint(face, -0.22f), st.CornerRadius * s);
    p.RoundedRect(b, face, st.CornerRadius * s);
    p.Label(b, part == 2 ? "OK" : "Cancel", 36 * s, part == 2 ? st.TextOnPrimary : st.Text, 4, false, false, true);
  }
}

void UiSystem::DrawHighlight(UiPainter& p) {
  Widget* h = m_highlight.Get();
  // A highlighted widget that is hidden this frame has no item, so no ring is drawn.
  const Item* it = h && h->WasLaidOut() ? FindItem(h) : nullptr;
  if (!it || it->alpha <= 0.001f) return;
  const UiStyle& st = UiStyle::Default();
  p.scale = it->scale;
  // The ring stays fully opaque even when the widget's group is partly faded.
  p.alpha = 1;
  // On the widget's own edge, so it is seen against the widget's face.
  float g = st.FocusRingWidth * it->scale;
  UiRect r = h->ScreenRect();
  // The outline is stroked around its path, so insetting by half the thickness keeps it within the
  // widget: a ring 6 wide moves in by 3.
  UiRect ring{r.x + g * 0.5f, r.y + g * 0.5f, r.w - g, r.h - g};
  p.RoundedRectOutline(ring, st.FocusRing(h->FaceColor()), st.CornerRadius * it->scale, g);
}

void UiSystem::Frame() {
  m_screenW = Display::Width();
  m_screenH = Display::Height();
  // Must precede Dispatch, which hit-tests against m_items.
  Layout();

  std::vector<PointerEvent> events;
  // Emptying the queue first means that events added by handlers wait for the next frame instead
  // of extending the loop below.
  events.swap(m_events);
  m_events.swap(m_nextFrame);  // a scripted release waits for the next frame
  for (const PointerEvent& e : events) Dispatch(e);
  // A field that was hidden while focused must not go on receiving keys.
  if (m_focused && (!m_focused->WasLaidOut())) SetFocus(nullptr);
  SyncTextInput();

  // Hover for the drawing below (a pressed widget stays "pressed" only while hovered).
  Widget* hit = OnScreenKeyboard::Current() ? nullptr : HitTest(m_pointer);
  m_hovered = hit;

  // The floor keeps the time step above zero when no time has passed.
  m_backend->BeginFrame(m_screenW, m_screenH, std::max(Time::UnscaledDeltaTime(), 1e-4f), m_pointer, m_down);
  UiPainter painter = m_backend->Painter();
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
    // Sliding off a pressed widget shows it released, and sliding back shows it pressed again.
    st.pressed = it.widget == m_pressed.Get() && st.hovered;
    st.focused = it.widget == m_focused.Get();
    it.widget->Draw(painter, st);
    if (needClip) painter.PopClip();
  }
  // Drawn after all items, so the ring lies above them; the popup then covers the ring, and the
  // keyboard dialog covers everything.
  DrawHighlight(painter);
  if (Widget* popup = PopupOwner()) {
    const Item* item = FindItem(popup);
    painter.scale = item ? item->scale : 1.0f;
    painter.alpha = 1;
    popup->DrawPopup(painter);
  }
  DrawKeyboardDialog(painter);
  const bool toGpu = m_renderer && m_renderer->HasGpu();
  OverlayDrawList list;
  // Called even without a GPU, so that every BeginFrame has its EndFrame; null means no draw list
  // is wanted.
  m_backend->EndFrame(toGpu ? &list : nullptr);
  if (toGpu) m_renderer->DrawOverlay(list);
}

}  // namespace zb
