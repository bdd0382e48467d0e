#include "game/pet/SkinLibrary.h"

namespace zb::game {

namespace {
Material Fur(const Color& c) {
  Material m;
  m.BaseColor = c;
  return m;
}
}  // namespace

const std::vector<SkinLibraryEntry>& SkinLibrary::Entries() const {
  if (!m_built) {
    m_built = true;
    m_entries.clear();
    for (size_t i = 0; i < m_furColors.size(); ++i) {
      SkinLibraryEntry e;
      e.Name = i < m_names.size() ? m_names[i] : "Skin " + std::to_string(i + 1);
      const Color fur = m_furColors[i];
      e.material = Fur(fur);
      e.Points = Fur(i < m_pointColors.size() ? m_pointColors[i] : fur);
      e.Stripes = Fur(i < m_stripeColors.size() ? m_stripeColors[i] : fur);
      e.Light = Fur(i < m_lightColors.size() ? m_lightColors[i] : fur);
      m_entries.push_back(std::move(e));
    }
  }
  return m_entries;
}

const SkinLibraryEntry* SkinLibrary::Find(int index) const {
  const auto& e = Entries();
  if (index < 0 || index >= static_cast<int>(e.size())) return nullptr;
  return &e[static_cast<size_t>(index)];
}

void SkinLibrary::SetEntries(std::vector<SkinLibraryEntry> entries) {
  m_entries = std::move(entries);
  m_built = true;
}

void SkinLibrary::Reflect(FieldVisitor& v) {
  v.Field("Names", m_names);                  // display name per skin
  v.Field("FurColors", m_furColors);          // one per skin: the number of skins
  v.Field("PointColors", m_pointColors);      // ears and tail tip
  v.Field("StripeColors", m_stripeColors);    // back bands and patches
  v.Field("LightColors", m_lightColors);      // muzzle, chest, paws
  if (!m_furColors.empty()) m_built = false;  // rebuild from the lists just read
}

}  // namespace zb::game
