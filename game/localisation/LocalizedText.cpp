/*
 * Writes the text for the key into whichever label, 3D text or input field sits on the same
 * object, first at Start and again after each language change.
 */
#include "game/localisation/LocalizedText.h"

#include "engine/render/TextMesh.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/localisation/LocalizationManager.h"

namespace zb::game {

void LocalizedText::Start() {
  Apply();
  // The handler captures this, so OnDestroy has to remove it; otherwise a later language change
  // would call into a destroyed component.
  LocalizationManager::OnLanguageChanged.Add(this, [this] { Apply(); });
}

void LocalizedText::OnDestroy() { LocalizationManager::OnLanguageChanged.Remove(this); }

void LocalizedText::Apply() {
  LocalizationManager* loc = LocalizationManager::instance();
  if (!loc) return;
  if (Label* l = GetComponent<Label>()) l->SetText(loc->GetLocalizedValue(key));
  if (TextMesh* t = GetComponent<TextMesh>()) t->SetText(loc->GetLocalizedValue(key));
  // On a text field the key names its placeholder (the text is the player's).
  if (InputField* f = GetComponent<InputField>()) f->Placeholder = loc->GetLocalizedValue(key);
}

void LocalizedText::Reflect(FieldVisitor& v) { v.Field("key", key); }

}  // namespace zb::game
