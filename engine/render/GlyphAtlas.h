#pragma once
// Rasters of shaped glyphs, packed on shelves into one 8-bit texture as they
// are first drawn. Keyed by font, glyph id and size (half-pixel steps). When
// the texture is full, or the shaper's faces change, it starts over and its
// Version() changes, so anything that kept texture coordinates rebuilds.
// Each World has its own pair (GlyphAtlases): one for screen text and one for
// text placed in the world, so neither pushes the other's glyphs out, and the
// textures go with the world that drew with them.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zb {

class Texture;
class World;

class GlyphAtlas {
 public:
  struct Entry {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  ///< v0 is the raster's top row
    int width = 0, height = 0;             ///< pixels; 0 for blank glyphs
    int left = 0, top = 0;                 ///< top-left relative to the pen on the baseline (y up)
  };

  GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  /// The size glyphs of `size` are rastered at.
  static float Bucket(float size) {
    return size < 1 ? 1 : static_cast<float>(static_cast<int>(size * 2 + 0.5f)) * 0.5f;
  }
  const Entry& Find(uint16_t font, uint32_t glyph, float size);
  /// The texture, with every glyph added so far uploaded on its next draw.
  Texture* GetTexture() { return SharedTexture().get(); }
  const std::shared_ptr<Texture>& SharedTexture();
  /// Forgets every glyph (the fonts changed).
  void Reset();
  /// Starts over when the shaper's faces changed since the last look.
  void FollowFonts();
  /// Changes each time the atlas starts over; no two atlases share one.
  uint64_t Version() const { return m_version; }

 private:
  static constexpr int kSize = 2048;
  static constexpr int kGap = 2;  ///< empty pixels between rasters, so filtering never reads a neighbour
  std::unordered_map<uint64_t, Entry> m_entries;
  std::vector<uint8_t> m_pixels;
  std::shared_ptr<Texture> m_texture;
  int m_shelfX = 0, m_shelfY = 0, m_shelfH = 0;
  bool m_dirty = false;
  uint64_t m_version, m_fontsVersion = 0;
};

/// The atlases of one World, made on its first text and destroyed with it.
struct GlyphAtlases {
  GlyphAtlas Screen;   ///< the UI's text
  GlyphAtlas InWorld;  ///< text placed in the world (name tags, chat bubbles)

  static GlyphAtlases& Of(World& world);
  /// The current world's; with no world (tools, tests drawing loose text),
  /// one set kept for such text.
  static GlyphAtlases& Current();
};

}  // namespace zb
