/*
 * Turns a font, glyph and size into a rectangle of one shared texture, rastering on first request.
 * Find writes into the CPU copy in m_pixels and sets m_dirty; SharedTexture later hands the whole
 * copy to the texture, so many new glyphs cost one SetPixels. Fetch the texture after the Find
 * calls, and compare Version() before reusing stored coordinates.
 */
#include "engine/render/GlyphAtlas.h"

#include <algorithm>
#include <atomic>

#include "engine/core/World.h"
#include "engine/render/Texture.h"
#include "engine/text/TextShaper.h"

namespace zb {
namespace {
/// Versions are unique across atlases, so text built against one atlas never
/// takes another (a later world's) for the same.
uint64_t NextVersion() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}
}  // namespace

GlyphAtlas::GlyphAtlas() : m_version(NextVersion()) {}

GlyphAtlases& GlyphAtlases::Of(World& world) { return world.OwnedService<GlyphAtlases>(); }

GlyphAtlases& GlyphAtlases::Current() {
  if (World* world = World::Current()) return Of(*world);
  static GlyphAtlases loose;
  return loose;
}

void GlyphAtlas::Reset() {
  m_entries.clear();
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  m_shelfX = m_shelfY = m_shelfH = 0;
  m_dirty = true;
  m_version = NextVersion();
}

void GlyphAtlas::FollowFonts() {
  if (m_fontsVersion == TextShaper::FontsVersion()) return;
  // Face indices may mean other faces now.
  m_fontsVersion = TextShaper::FontsVersion();
  Reset();
}

const GlyphAtlas::Entry& GlyphAtlas::Find(uint16_t font, uint32_t glyph, float size) {
  FollowFonts();
  float bucket = Bucket(size);
  // Font takes the top 16 bits, glyph the middle 32 and the size in half pixels the low 16: size
  // 12.3 gives bucket 12.5, stored as 25.
  uint64_t key = (uint64_t{font} << 48) | (uint64_t{glyph} << 16) | static_cast<uint64_t>(bucket * 2);
  if (auto it = m_entries.find(key); it != m_entries.end()) return it->second;
  if (m_pixels.empty()) m_pixels.assign(static_cast<size_t>(kSize) * kSize, 0);
  GlyphRaster r = TextShaper::Rasterize(font, glyph, bucket);
  Entry e;
  if (r.width > 0 && r.height > 0 && r.width < kSize && r.height < kSize) {
    // A new shelf starts below the tallest raster of the current one. With m_shelfX at 2000, a
    // 60-pixel-wide glyph needs 2062 of 2048, so it wraps.
    if (m_shelfX + r.width + kGap > kSize) {
      m_shelfX = 0;
      m_shelfY += m_shelfH + kGap;
      m_shelfH = 0;
    }
    // Full: start over. Glyphs placed earlier this frame may draw wrong once.
    if (m_shelfY + r.height + kGap > kSize) Reset();
    for (int y = 0; y < r.height; ++y)
      std::copy_n(&r.pixels[static_cast<size_t>(y) * static_cast<size_t>(r.width)], r.width,
                  &m_pixels[static_cast<size_t>(m_shelfY + y) * kSize + static_cast<size_t>(m_shelfX)]);
    e.width = r.width;
    e.height = r.height;
    e.left = r.left;
    e.top = r.top;
    const float k = 1.0f / kSize;
    e.u0 = static_cast<float>(m_shelfX) * k;
    e.v0 = static_cast<float>(m_shelfY) * k;
    e.u1 = static_cast<float>(m_shelfX + r.width) * k;
    e.v1 = static_cast<float>(m_shelfY + r.height) * k;
    m_shelfX += r.width + kGap;
    m_shelfH = std::max(m_shelfH, r.height);
    m_dirty = true;
  }
  // Blank or oversized glyphs are stored too, with zero size, so they aren't rastered again.
  // Inserting comes after the possible Reset above, which would clear the entry; the returned
  // reference lasts only until the next Reset.
  return m_entries.emplace(key, e).first->second;
}

const std::shared_ptr<Texture>& GlyphAtlas::SharedTexture() {
  if (m_pixels.empty()) m_pixels.assign(static_cast<size_t>(kSize) * kSize, 0);
  if (!m_texture) {
    m_texture = std::make_shared<Texture>(kSize, kSize, TextureFormat::R8, m_pixels);
    m_dirty = false;
  } else if (m_dirty) {
    m_texture->SetPixels(m_pixels);
    m_dirty = false;
  }
  return m_texture;
}

}  // namespace zb
