#pragma once
// A baked glyph atlas for 3D text (stb_truetype, DejaVuSans): Latin with
// accents, Cyrillic, common punctuation. Missing characters draw as '?'.
// The chat's angle-bracket stand-ins U+3008/U+3009 draw with DejaVu's
// mathematical angle brackets, which look the same.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/text/Utf8.h"  // NextCodepoint

namespace zb {

class Texture;

class FontAtlas {
 public:
  struct Glyph {
    float x0, y0, x1, y1;  ///< quad relative to the pen on the baseline, pixels, y up
    float u0, v0, u1, v1;
    float advance;  ///< pixels
  };

  /// Bakes `ttfPath` at `pixelHeight`; an invalid atlas (logged) if the file is unusable.
  FontAtlas(const std::string& ttfPath, float pixelHeight);
  ~FontAtlas();

  /// DejaVuSans at 64 px, baked on first use; may be invalid when no font file exists.
  static FontAtlas& Default();

  bool Valid() const { return m_texture != nullptr; }
  float PixelHeight() const { return m_pixelHeight; }
  float Ascent() const { return m_ascent; }
  float Descent() const { return m_descent; }  ///< negative
  float LineHeight() const { return m_lineHeight; }
  const Glyph* Find(uint32_t codepoint) const;
  /// Width of one line of plain text in pixels.
  float MeasureWidth(std::string_view utf8) const;
  const std::shared_ptr<Texture>& GetTexture() const { return m_texture; }

 private:
  float m_pixelHeight;
  float m_ascent = 0, m_descent = 0, m_lineHeight = 0;
  std::unordered_map<uint32_t, Glyph> m_glyphs;
  std::shared_ptr<Texture> m_texture;
};

}  // namespace zb
