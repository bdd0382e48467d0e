#include "game/ui/ControlsCard.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/RectTransform.h"
#include "game/localisation/LocalizationManager.h"
#include "game/localisation/LocalizedText.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

void ControlsCard::Awake() {
  if (GameSettings::ControlsCardSeen()) {
    gameObject()->SetActive(false);
    return;
  }
  ShowDevice(CurrentHintDevice());
}

void ControlsCard::Start() {
  // The pieces of each binding's row: the binding itself and its siblings
  // (the caption), mirrored inside the row's width.
  for (const Ref<LocalizedText>& b : Bindings) {
    LocalizedText* t = b.Get();
    Transform* row = t ? t->transform()->parent() : nullptr;
    if (!row) continue;
    for (Transform* piece : row->Children())
      if (RectTransform* r = piece->gameObject()->GetComponent<RectTransform>())
        m_pieces.push_back({Ref<RectTransform>(r), r->AnchoredPosition.x});
  }
  MirrorRows();
  LocalizationManager::OnLanguageChanged.Add(this, [this] { MirrorRows(); });
  if (RectTransform* panel = Panel.Get()) {
    m_panelY = panel->AnchoredPosition.y;
    m_haveY = true;
  }
}

void ControlsCard::KeepClear() {
  RectTransform* panel = Panel.Get();
  if (!panel || !m_haveY) return;
  const UiRect at = panel->ScreenRect();
  if (at.h <= 0 || panel->SizeDelta.y <= 0) return;  // not laid out yet
  const float scale = at.h / panel->SizeDelta.y;     // pixels per reference unit
  // Where the panel's top would be without any move (screen y grows upwards).
  const float ownTop = at.yMax() + (m_panelY - panel->AnchoredPosition.y) * scale;
  float top = ownTop;
  for (const Ref<RectTransform>& ref : KeepClearOf) {
    const RectTransform* r = ref.Get();
    if (!r || !r->gameObject()->activeInHierarchy()) continue;
    const UiRect c = r->ScreenRect();
    if (c.w <= 0 || c.h <= 0 || c.xMax() <= at.x || c.x >= at.xMax()) continue;  // not beside the panel
    if (c.y >= ownTop || c.yMax() <= ownTop - at.h) continue;                    // wholly above or below it
    top = std::min(top, c.y - ClearGap * scale);
  }
  panel->AnchoredPosition.y = m_panelY - (ownTop - top) / scale;
}

void ControlsCard::OnDestroy() { LocalizationManager::OnLanguageChanged.Remove(this); }

void ControlsCard::MirrorRows() {
  const LocalizationManager* loc = LocalizationManager::instance();
  const bool rtl = loc && loc->IsRTL();
  for (Piece& p : m_pieces) {
    RectTransform* r = p.rect.Get();
    RectTransform* row = r ? r->transform()->parent()->gameObject()->GetComponent<RectTransform>() : nullptr;
    if (!row) continue;
    // Pinned at the row's left edge by its own left edge: mirrored, its right
    // edge goes as far from the row's right edge.
    r->AnchoredPosition.x = rtl ? row->SizeDelta.x - p.leftX - r->SizeDelta.x : p.leftX;
  }
}

void ControlsCard::Dismiss() {
  GameSettings::SetControlsCardSeen();
  gameObject()->SetActive(false);
}

void ControlsCard::ShowDevice(HintDevice d) {
  m_shown = d;
  const HintTexts& texts = TextsFor(d);
  for (size_t i = 0; i < Bindings.size() && i < texts.bindings.size(); ++i)
    if (LocalizedText* t = Bindings[i].Get()) {
      t->key = texts.bindings[i];
      t->Apply();
    }
}

void ControlsCard::Update() {
  const float x = Input::GetAxis("LeftStickX"), y = Input::GetAxis("LeftStickY");
  if (std::sqrt(x * x + y * y) >= kMoveThreshold || Input::GetButtonDown("Action1") ||
      Input::GetButtonDown("Action2") || Input::GetButtonDown("Pause")) {
    Dismiss();
    return;
  }
  if (const HintDevice d = CurrentHintDevice(); d != m_shown) ShowDevice(d);
  KeepClear();
}

void ControlsCard::Reflect(FieldVisitor& v) {
  v.Field("Bindings", Bindings);
  v.Field("Panel", Panel);
  v.Field("KeepClearOf", KeepClearOf);
  v.Field("ClearGap", ClearGap);
  v.Method("Dismiss", &ControlsCard::Dismiss);
}

}  // namespace zb::game
