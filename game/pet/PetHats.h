#pragma once
// The hat rack of a cat. A hat id is 0 for no hat or k for the k-th entry of
// Hats (1-based); that id is stored as the player's choice and travels in the
// cat's instantiation data.
//
// In data each hat is an object below the cat (its renderers, inactive
// children included, draw the hat) and a required level, as two lists of the
// same length:
//   {"type": "PetHats", "HatObjects": ["Model/Spine/Head/Hats/Party"], "RequiredLevels": [1],
//    "CoversEars": [1], "Ears": ["Model/Spine/Head/Ear_L", "Model/Spine/Head/Ear_R"]}
// A hat that covers the ears (a list of 1/0 like the levels; missing counts
// as 0) hides the Ears objects while it is worn, so they never poke through.

#include <vector>

#include "engine/core/Behaviour.h"
#include "game/pet/HatEntry.h"

namespace zb::game {

class PetHats : public Behaviour {
  ZB_COMPONENT(PetHats)

 public:
  /// The shared entry that stands for no hat: no renderers, level 0.
  static const HatEntry EmptyHat;

  /// The hats of this cat in rack order. Filled from HatObjects and
  /// RequiredLevels on first use when the file gave them.
  std::vector<HatEntry> Hats;
  /// The ears, shown unless the worn hat covers them.
  std::vector<Ref<GameObject>> Ears;
  /// The hat being worn; &EmptyHat when none.
  const HatEntry* ActiveHat = &EmptyHat;

  /// Hides every hat, then wears hat `index` (0 = none). An id outside
  /// 0..Hats.size() (a bad stored value or a peer's data) wears no hat and
  /// logs a warning.
  void SetHat(int index);
  /// Hides every hat, then wears `hat` (which need not be in the rack).
  void SetHat(const HatEntry& hat);
  /// Hides every hat of the rack.
  void DisableAllHats();
  /// 1 + the position of the worn hat in the rack, 0 for none.
  int GetActiveHatId() const;
  /// EmptyHat and every rack entry, by ascending required level (ties keep
  /// rack order, the empty hat first among level 0).
  std::vector<const HatEntry*> GetHatsSortedByLevel() const;
  /// Hats.size() + 1: the empty hat counts.
  int HatCount() const;

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void EnsureBuilt() const;

  std::vector<Ref<GameObject>> m_hatObjects;  ///< one object per hat, from data
  std::vector<int> m_requiredLevels;          ///< required level per hat object
  std::vector<int> m_coversEars;              ///< 1: that hat object covers the ears
  void ShowEars(bool on);
  mutable bool m_built = false;
};

}  // namespace zb::game
