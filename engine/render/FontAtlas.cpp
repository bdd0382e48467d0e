/*
 * Bakes a font's glyphs into one single-channel texture and records, per code point, the quad,
 * texture rectangle and advance for drawing text. The constructor checks the file, packs fixed
 * Unicode ranges, converts stb's y-down data to y-up and creates the texture last, so an early
 * return leaves Valid() false. Find and MeasureWidth then read the finished table.
 */
#include "engine/render/FontAtlas.h"

#include <stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/Log.h"
#include "engine/render/AssetPath.h"
#include "engine/render/Texture.h"
#include "engine/text/FontCheck.h"

namespace zb {

FontAtlas::FontAtlas(const std::string& ttfPath, float pixelHeight) : m_pixelHeight(pixelHeight) {
  std::ifstream f(ttfPath, std::ios::binary);
  std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  stbtt_fontinfo info;
  std::string why = ttf.empty() ? "missing or empty" : "";
  if (!ttf.empty() && !CheckFontData(ttf, &why) && why.empty()) why = "damaged";
  // The || keeps stbtt_InitFont from running on data that failed the check above.
  if (!why.empty() || !stbtt_InitFont(&info, ttf.data(), 0)) {
    Log::Error("FontAtlas: font \"{}\" is unusable ({}); 3D text will not draw", ttfPath,
               why.empty() ? "refused" : why);
    return;
  }
  const int width = 2048, height = 1024;
  std::vector<unsigned char> bitmap(static_cast<size_t>(width) * height, 0);
  struct Range {
    int first, count;
  };
  // First code point and count: {0x20, 0x5F} covers 0x20 to 0x7E, and {0xA0, 0xE0} covers 0xA0 to
  // 0x17F.
  const Range ranges[] = {{0x20, 0x5F}, {0xA0, 0xE0}, {0x400, 0x60}, {0x2010, 0x18}, {0x27E8, 2}};
  std::vector<std::vector<stbtt_packedchar>> packed;
  std::vector<stbtt_pack_range> pr;
  // All vectors are made before data() is taken below, since pr keeps raw pointers into them.
  for (const Range& r : ranges) packed.emplace_back(static_cast<size_t>(r.count));
  for (size_t i = 0; i < std::size(ranges); ++i) {
    stbtt_pack_range p{};
    p.font_size = pixelHeight;
    p.first_unicode_codepoint_in_range = ranges[i].first;
    p.num_chars = ranges[i].count;
    p.chardata_for_range = packed[i].data();
    pr.push_back(p);
  }
  stbtt_pack_context pc;
  // Two pixels of padding keep neighbouring glyphs from bleeding into each other when the texture
  // is filtered.
  if (!stbtt_PackBegin(&pc, bitmap.data(), width, height, 0, 2, nullptr)) {
    Log::Error("FontAtlas: packing failed");
    return;
  }
  int ok = stbtt_PackFontRanges(&pc, ttf.data(), 0, pr.data(), static_cast<int>(pr.size()));
  stbtt_PackEnd(&pc);
  if (!ok) Log::Warning("FontAtlas: some glyphs did not fit the atlas");

  float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
  int asc, desc, gap;
  stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
  m_ascent = static_cast<float>(asc) * scale;
  m_descent = static_cast<float>(desc) * scale;
  m_lineHeight = static_cast<float>(asc - desc + gap) * scale;

  for (size_t r = 0; r < std::size(ranges); ++r)
    for (int k = 0; k < ranges[r].count; ++k) {
      const stbtt_packedchar& pc2 = packed[r][static_cast<size_t>(k)];
      uint32_t cp = static_cast<uint32_t>(ranges[r].first + k);
      // Glyph index 0 is the font's missing-glyph shape; leaving it out lets Find fall back to
      // '?'. Space is kept for its advance.
      if (stbtt_FindGlyphIndex(&info, static_cast<int>(cp)) == 0 && cp != ' ') continue;
      Glyph g;
      // stb's offsets are y-down from the baseline; ours are y-up.
      g.x0 = pc2.xoff;
      g.x1 = pc2.xoff2;
      // The y-down bottom edge yoff2 becomes the lower y: offsets -40 and 5 give y0 = -5 and y1 =
      // 40.
      g.y0 = -pc2.yoff2;
      g.y1 = -pc2.yoff;
      // The texture stores rows bottom-up, so v flips.
      g.u0 = pc2.x0 / static_cast<float>(width);
      g.u1 = pc2.x1 / static_cast<float>(width);
      g.v0 = 1.0f - pc2.y1 / static_cast<float>(height);
      g.v1 = 1.0f - pc2.y0 / static_cast<float>(height);
      g.advance = pc2.xadvance;
      m_glyphs[cp] = g;
    }
  if (auto it = m_glyphs.find(0x27E8); it != m_glyphs.end()) m_glyphs[0x3008] = it->second;
  if (auto it = m_glyphs.find(0x27E9); it != m_glyphs.end()) m_glyphs[0x3009] = it->second;

  std::vector<uint8_t> flipped(bitmap.size());
  // Reverses the rows: with height 1024, row 0 takes stb's row 1023.
  for (int y = 0; y < height; ++y)
    std::copy_n(&bitmap[static_cast<size_t>(height - 1 - y) * width], width, &flipped[static_cast<size_t>(y) * width]);
  m_texture = std::make_shared<Texture>(width, height, TextureFormat::R8, std::move(flipped));
}

FontAtlas::~FontAtlas() = default;

FontAtlas& FontAtlas::Default() {
  static FontAtlas atlas(DefaultFontPath(), 64.0f);
  return atlas;
}

// The pointer refers into m_glyphs and is null when neither the character nor '?' was baked.
const FontAtlas::Glyph* FontAtlas::Find(uint32_t cp) const {
  if (auto it = m_glyphs.find(cp); it != m_glyphs.end()) return &it->second;
  if (auto it = m_glyphs.find('?'); it != m_glyphs.end()) return &it->second;
  return nullptr;
}

float FontAtlas::MeasureWidth(std::string_view s) const {
  float w = 0;
  // NextCodepoint advances i, so the loop has no step of its own.
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = NextCodepoint(s, i);
    if (const Glyph* g = Find(cp)) w += g->advance;
  }
  return w;
}

}  // namespace zb
