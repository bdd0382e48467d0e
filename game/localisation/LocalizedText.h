#pragma once
// Puts the string table's text for `key` into the label on this object
// (a UI Label and/or a 3D TextMesh) when the object first becomes active.
// Without a localisation manager in the run the designer's text stays.
// When the player picks another language the label takes the new text.

#include <string>

#include "engine/core/Behaviour.h"

namespace zb::game {

class LocalizedText : public Behaviour {
  ZB_COMPONENT(LocalizedText)

 public:
  std::string key;  ///< key of the label's text in the string tables

  void Start() override;
  void OnDestroy() override;
  /// Writes the current table's text for `key` into the labels.
  void Apply();
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game
