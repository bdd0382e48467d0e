#include "game/ui/menu/MenuNavigator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/InputDevice.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

namespace zb::game {
namespace {

Vector2 Centre(const Widget& w) {
  const UiRect& r = w.ScreenRect();
  return {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
}

/// The keyboard is the active device (it types into a focused field).
bool KeyboardActive() {
  InputDevice* d = Input::ActiveDevice();
  return !d || d->Kind() == InputDeviceKind::Keyboard;
}

bool Navigable(Widget* w) {
  return dynamic_cast<Button*>(w) || dynamic_cast<Toggle*>(w) || dynamic_cast<Dropdown*>(w) ||
         dynamic_cast<InputField*>(w);
}

}  // namespace

std::vector<Widget*> MenuNavigator::Reachable() const {
  std::vector<Widget*> out;
  UiSystem* ui = UiSystem::Instance();
  if (!ui) return out;
  for (Widget* w : gameObject()->GetComponentsInChildren<Widget>()) {
    if (!Navigable(w) || !w->WasLaidOut() || !w->IsInteractable()) continue;
    // Only what the pointer would hit: a dialog hides the screen beneath it.
    if (ui->HitTest(Centre(*w)) != w) continue;
    out.push_back(w);
  }
  return out;
}

Dropdown* MenuNavigator::OpenList() const {
  if (auto* d = dynamic_cast<Dropdown*>(m_selected.Get()); d && d->IsOpen() && d->gameObject()->activeInHierarchy())
    return d;
  for (Dropdown* d : gameObject()->GetComponentsInChildren<Dropdown>())  // opened by a click
    if (d->IsOpen() && d->gameObject()->activeInHierarchy()) return d;
  return nullptr;
}

void MenuNavigator::Select(Widget* w) {
  m_selected = w;
  if (UiSystem* ui = UiSystem::Instance()) {
    ui->SetHighlight(w);
    if (w) ui->PointerMove(Centre(*w));
  }
}

void MenuNavigator::Move(Vector2 dir) {
  std::vector<Widget*> all = Reachable();
  if (all.empty()) return;
  Widget* cur = m_selected.Get();
  if (!cur || std::find(all.begin(), all.end(), cur) == all.end()) {
    // First push: start at the top-left control.
    Widget* best = all.front();
    for (Widget* w : all) {
      Vector2 c = Centre(*w), b = Centre(*best);
      if (c.y > b.y + 1 || (std::fabs(c.y - b.y) <= 1 && c.x < b.x)) best = w;
    }
    Select(best);
    return;
  }
  Vector2 from = Centre(*cur);
  Widget* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  for (Widget* w : all) {
    if (w == cur) continue;
    Vector2 d = Centre(*w) - from;
    float along = d.x * dir.x + d.y * dir.y;
    if (along <= 1.0f) continue;
    float across = std::fabs(d.x * dir.y - d.y * dir.x);
    float score = along + 2.0f * across;
    if (score < bestScore) {
      bestScore = score;
      best = w;
    }
  }
  if (best) Select(best);
}

void MenuNavigator::Activate() {
  Widget* w = m_selected.Get();
  if (!w || !w->WasLaidOut() || !w->IsInteractable()) return;
  if (auto* b = dynamic_cast<Button*>(w))
    b->Press();
  else if (auto* t = dynamic_cast<Toggle*>(w))
    t->SetIsOn(!t->IsOn);
  else if (auto* d = dynamic_cast<Dropdown*>(w))
    d->Open();  // the stick then moves through the list, Action1 picks, Action2 closes
  else if (auto* f = dynamic_cast<InputField*>(w)) {
    if (KeyboardActive()) {
      // Typing goes to the field until Return.
      if (UiSystem* ui = UiSystem::Instance()) ui->Click(*f);
    } else {
      m_keyboardField = f;
      m_keyboard = OnScreenKeyboard::Open(f->text(), f->Placeholder, f->CharacterLimit);
    }
  }
}

void MenuNavigator::GoBack() {
  for (Widget* w : Reachable()) {
    const std::string& n = w->gameObject()->name;
    if (auto* b = dynamic_cast<Button*>(w); b && (n == "Back" || n == "Close")) {
      b->Press();
      return;
    }
  }
}

void MenuNavigator::FinishFieldKeyboard() {
  if (!m_keyboard || m_keyboard->visible()) return;
  if (m_keyboard->status() == OnScreenKeyboard::Status::Done)
    if (auto* f = dynamic_cast<InputField*>(m_keyboardField.Get())) f->SetText(m_keyboard->text());
  m_keyboard.reset();
  m_keyboardField.Reset();
}

void MenuNavigator::Update() {
  FinishFieldKeyboard();
  if (std::shared_ptr<OnScreenKeyboard> k = OnScreenKeyboard::Current(); k && k->visible()) {
    // A pad confirms or cancels the session it opened.
    if (k == m_keyboard && !KeyboardActive()) {
      if (Input::GetButtonDown("Action1"))
        k->Done();
      else if (Input::GetButtonDown("Action2"))
        k->Cancel();
      FinishFieldKeyboard();
    }
    return;
  }
  Vector2 stick{Input::GetAxis("LeftStickX"), Input::GetAxis("LeftStickY")};
  Vector2 dir;
  if (std::fabs(stick.x) >= Threshold && std::fabs(stick.x) >= std::fabs(stick.y))
    dir = {stick.x > 0 ? 1.0f : -1.0f, 0};
  else if (std::fabs(stick.y) >= Threshold)
    dir = {0, stick.y > 0 ? 1.0f : -1.0f};
  const bool action1 = Input::GetButtonDown("Action1"), action2 = Input::GetButtonDown("Action2");

  // Pushes since the last frame. A tap let go before this frame began reads
  // 0 on the stick now but is still one step; a push still held is the held
  // direction below (it steps at once and then repeats).
  std::vector<Vector2> steps;
  bool heldIsNewPush = false;
  if (InputDevice* d = Input::ActiveDevice()) {
    std::span<const StickPush> pushes = d->StickPushesThisFrame();
    for (std::size_t i = 0; i < pushes.size(); ++i) {
      const StickPush& p = pushes[i];
      if (p.peak < Threshold) continue;
      const bool x = p.axis == InputControl::LeftStickX;
      const Vector2 pushDir = x ? Vector2{static_cast<float>(p.sign), 0} : Vector2{0, static_cast<float>(p.sign)};
      const bool lastOfAxis = std::none_of(pushes.begin() + static_cast<std::ptrdiff_t>(i) + 1, pushes.end(),
                                           [&](const StickPush& later) { return later.axis == p.axis; });
      const float now = x ? stick.x : stick.y;
      if (lastOfAxis && now * static_cast<float>(p.sign) >= Threshold) {
        // Still held: the held direction takes it (the weaker axis of a
        // diagonal stays ignored, as when held).
        if (pushDir.x == dir.x && pushDir.y == dir.y) heldIsNewPush = true;
        continue;
      }
      steps.push_back(pushDir);
    }
  }

  UiSystem* ui = UiSystem::Instance();
  if (ui && dynamic_cast<InputField*>(ui->Focused())) {
    // The keyboard (and a finger on a phone) is typing now; a pad that
    // moves or presses takes over, and the field lets go as on Return.
    InputDevice* d = Input::ActiveDevice();
    bool pad = d && (d->Kind() == InputDeviceKind::Gamepad || d->Kind() == InputDeviceKind::Script);
    if (!pad || (dir.x == 0 && dir.y == 0 && steps.empty() && !action1 && !action2)) {
      m_lastDir = {};
      return;
    }
    ui->PressKey(UiKey::Return);
  }

  // A new push, or one held past the repeat delay, takes a step.
  if (dir.x == 0 && dir.y == 0) {
    m_lastDir = {};
    m_repeatTimer = 0;
  } else if (heldIsNewPush || dir.x != m_lastDir.x || dir.y != m_lastDir.y) {
    steps.push_back(dir);
    m_lastDir = dir;
    m_repeatTimer = RepeatDelay;
  } else if ((m_repeatTimer -= Time::UnscaledDeltaTime()) <= 0) {
    steps.push_back(dir);
    m_repeatTimer = RepeatDelay;
  }

  if (Dropdown* list = OpenList()) {
    // An open list keeps the controls: the stick moves its mark (the arrow
    // keys already reach it as keys), Action1 picks, Action2 only closes it.
    if (!KeyboardActive())
      for (Vector2 s : steps)
        if (s.y != 0) list->HandlePopupKey(s.y > 0 ? UiKey::Up : UiKey::Down);
    if (action1)
      list->HandlePopupKey(UiKey::Return);
    else if (action2)
      list->HandlePopupKey(UiKey::Escape);
    return;
  }
  for (Vector2 s : steps) Move(s);
  if (action1) Activate();
  if (action2) GoBack();
}

void MenuNavigator::Reflect(FieldVisitor& v) {
  v.Field("Threshold", Threshold);
  v.Field("RepeatDelay", RepeatDelay);
}

}  // namespace zb::game
