#pragma once
// The fur skins a cat can wear. A skin index is a position in Entries; the
// player's choice is stored as that index and sent in the cat's
// instantiation data.
//
// Each skin colours four groups of the cat's renderers (PetController lists
// them): the fur itself (`material`), the points (ears, tail tip), the
// stripes or patches on the back, and the light parts (muzzle, chest, paws).
// In data the four colours are parallel lists, one entry per skin:
//   {"type": "SkinLibrary", "Names": ["Tabby"], "FurColors": ["#d98a3d"],
//    "PointColors": ["#8f4d1f"], "StripeColors": ["#9c5422"], "LightColors": ["#f4e3c8"]}
// A missing entry in one of the colour lists falls back to the fur colour.

#include <string>
#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/render/Material.h"

namespace zb::game {

struct SkinLibraryEntry {
  std::string Name;   ///< shown by the character menu
  Material material;  ///< the fur
  Material Points;    ///< ears and tail tip
  Material Stripes;   ///< bands and patches on the back
  Material Light;     ///< muzzle, chest and paws
};

class SkinLibrary : public Component {
  ZB_COMPONENT(SkinLibrary)

 public:
  /// Every skin, in menu order.
  const std::vector<SkinLibraryEntry>& Entries() const;
  int Count() const { return static_cast<int>(Entries().size()); }
  /// Entry `index`, or null outside 0..Count()-1.
  const SkinLibraryEntry* Find(int index) const;
  /// Replaces the skins (code-built libraries: tests, tools).
  void SetEntries(std::vector<SkinLibraryEntry> entries);

  void Reflect(FieldVisitor& v) override;

 private:
  std::vector<std::string> m_names;
  std::vector<Color> m_furColors;
  std::vector<Color> m_pointColors;
  std::vector<Color> m_stripeColors;
  std::vector<Color> m_lightColors;
  mutable std::vector<SkinLibraryEntry> m_entries;
  mutable bool m_built = false;
};

}  // namespace zb::game
