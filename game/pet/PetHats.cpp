/*
 * Builds the hat rack once from parallel data lists, then wears a hat by hiding the whole rack,
 * showing one entry and setting the ears to match. ActiveHat is a plain pointer, usually into
 * Hats, so resizing Hats while a hat is worn can leave it dangling.
 */
#include "game/pet/PetHats.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/MeshRenderer.h"

namespace zb::game {

const HatEntry PetHats::EmptyHat{};

void PetHats::Awake() { EnsureBuilt(); }

void PetHats::EnsureBuilt() const {
  if (m_built) return;
  // Set before the empty check, so object lists that arrive after the first call are no longer
  // read.
  m_built = true;
  if (m_hatObjects.empty()) return;  // built in code (tests, tools) or no hats at all
  if (m_requiredLevels.size() != m_hatObjects.size())
    Log::Write(LogLevel::Error, gameObject() ? gameObject()->Path() : std::string(),
               fmt::format("PetHats: {} hat objects but {} required levels; missing levels count as 0.",
                           m_hatObjects.size(), m_requiredLevels.size()));
  auto& hats = const_cast<std::vector<HatEntry>&>(Hats);
  hats.clear();
  for (size_t i = 0; i < m_hatObjects.size(); ++i) {
    HatEntry e;
    // An object that is gone still gets an entry, just without renderers, so the hats after it
    // keep their ids.
    if (GameObject* go = m_hatObjects[i].Get())
      for (MeshRenderer* r : go->GetComponentsInChildren<MeshRenderer>(true)) e.Renderers.emplace_back(r);
    e.RequiredLevel = i < m_requiredLevels.size() ? m_requiredLevels[i] : 0;
    e.CoversEars = i < m_coversEars.size() && m_coversEars[i] != 0;
    hats.push_back(std::move(e));
  }
}

void PetHats::SetHat(int index) {
  EnsureBuilt();
  // Ids are 1-based, so Hats.size() itself is valid: with 3 hats, id 3 wears Hats[2] and id 4
  // falls back to 0.
  if (index < 0 || index > static_cast<int>(Hats.size())) {
    Log::Write(LogLevel::Warning, gameObject() ? gameObject()->Path() : std::string(),
               fmt::format("Hat id {} is outside 0..{}; wearing no hat.", index, Hats.size()));
    index = 0;
  }
  DisableAllHats();
  if (index > 0) {
    ActiveHat = &Hats[static_cast<size_t>(index - 1)];
    ActiveHat->Toggle(true);
  } else {
    ActiveHat = &EmptyHat;
  }
  ShowEars(!ActiveHat->CoversEars);
}

void PetHats::ShowEars(bool on) {
  for (const Ref<GameObject>& ear : Ears)
    if (GameObject* go = ear.Get()) go->SetActive(on);
}

void PetHats::SetHat(const HatEntry& hat) {
  EnsureBuilt();
  DisableAllHats();
  // Only the address is kept, so the caller's entry must outlive its time as the worn hat.
  ActiveHat = &hat;
  hat.Toggle(true);
  ShowEars(!hat.CoversEars);
}

void PetHats::DisableAllHats() {
  EnsureBuilt();
  for (const HatEntry& h : Hats) h.Toggle(false);
}

int PetHats::GetActiveHatId() const {
  EnsureBuilt();
  // Compares addresses, not contents, so a worn hat from outside the rack gives 0, the same as no
  // hat.
  for (size_t i = 0; i < Hats.size(); ++i)
    if (&Hats[i] == ActiveHat) return static_cast<int>(i) + 1;
  return 0;
}

std::vector<const HatEntry*> PetHats::GetHatsSortedByLevel() const {
  EnsureBuilt();
  std::vector<const HatEntry*> out;
  out.reserve(Hats.size() + 1);
  out.push_back(&EmptyHat);
  for (const HatEntry& h : Hats) out.push_back(&h);
  // Levels 5, 0, 1 come out as the empty hat, then hats 2, 3 and 1; pushing EmptyHat first puts it
  // ahead of other level 0 entries.
  std::stable_sort(out.begin(), out.end(),
                   [](const HatEntry* a, const HatEntry* b) { return a->RequiredLevel < b->RequiredLevel; });
  return out;
}

int PetHats::HatCount() const {
  EnsureBuilt();
  return static_cast<int>(Hats.size()) + 1;
}

void PetHats::Reflect(FieldVisitor& v) {
  v.Field("HatObjects", m_hatObjects);          // one object per hat, rack order
  v.Field("RequiredLevels", m_requiredLevels);  // boosted level per hat
  v.Field("CoversEars", m_coversEars);          // 1/0 per hat
  v.Field("Ears", Ears);
}

}  // namespace zb::game
