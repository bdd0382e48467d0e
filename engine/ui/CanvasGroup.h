#pragma once
// Fades and locks a whole UI subtree: alpha multiplies down the tree,
// Interactable false disables every widget below, BlocksRaycasts false lets
// clicks pass through to what lies beneath.
//
//   {"type": "CanvasGroup", "Alpha": 0, "BlocksRaycasts": false}

#include "engine/core/ComponentLookup.h"

namespace zb {

class CanvasGroup final : public Component {
  ZB_COMPONENT(CanvasGroup)

 public:
  float Alpha = 1.0f;          ///< 0 (invisible) .. 1 (opaque)
  bool Interactable = true;    ///< widgets below accept input
  bool BlocksRaycasts = true;  ///< widgets below can be hit by the pointer

  void Reflect(FieldVisitor& v) override {
    v.Field("Alpha", Alpha);
    v.Field("Interactable", Interactable);
    v.Field("BlocksRaycasts", BlocksRaycasts);
  }
};

}  // namespace zb
