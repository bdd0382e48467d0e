#pragma once
// Shaped, ordered screen text. Fonts form a chain: the main face first, then
// fallbacks for the scripts it lacks (Arabic). Each file is checked before
// use (CheckFontData); one that fails is skipped with one log line and the
// chain goes on without it. Runs are shaped with HarfBuzz (joining,
// ligatures, marks) and paragraphs ordered with FriBidi, so right-to-left
// text reads right to left and its lines start at the right.
//
//   TextShaper::AddFont("assets/fonts/DejaVuSans.ttf", false);
//   ShapedRun run = TextShaper::Shape(U"مرحبا", 36, false, true);
//
// Sizes are "pixel heights" as the UI has always used them: a size of 36
// gives the main face's ascent-to-descent 36 pixels; fallback faces are
// drawn at the same em size so mixed scripts match.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

struct ShapedGlyph {
  uint16_t font = 0;   ///< index into the chain
  uint32_t glyph = 0;  ///< glyph id within that font
  float x = 0;         ///< pen position of the glyph's origin, pixels from the run's start
  float y = 0;         ///< offset above the baseline, pixels
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  ///< in visual order, left to right
  float width = 0;                  ///< advance of the whole run, pixels
};

/// A glyph's coverage raster, 8 bits per pixel, rows top to bottom.
struct GlyphRaster {
  int width = 0, height = 0;
  int left = 0, top = 0;  ///< top-left pixel relative to the pen on the baseline (x right, y up)
  std::vector<uint8_t> pixels;
};

class TextShaper {
 public:
  /// Adds a face to the regular or bold chain; false (one log line naming
  /// the file and the fault) when the file is missing or fails its check.
  /// `preferScript` is an ISO 15924 tag ("Arab") this face is chosen first for.
  static bool AddFont(const std::string& path, bool bold, const std::string& preferScript = {});
  /// Same from bytes already read; `name` is for the log line.
  static bool AddFontData(std::vector<uint8_t> data, const std::string& name, bool bold,
                          const std::string& preferScript = {});
  static void ClearFonts();
  /// Faces in the chain (both weights); 0 means text cannot be drawn.
  static int FontCount();
  static bool HasFonts(bool bold);
  /// Changes whenever a face is added or the chain is cleared, so caches of
  /// glyph rasters (keyed by face index) know to start over.
  static uint64_t FontsVersion();

  /// `utf8` as code points ready to shape: the chat's stand-ins for angle
  /// brackets, U+3008/U+3009, become the lookalikes the faces have.
  static std::u32string Drawable(std::string_view utf8);

  /// Shapes one run of a single direction. Each code point goes to the first
  /// face of the chain that has it (a face that prefers the run's script is
  /// tried first); code points no face has shape with the main face's
  /// missing-glyph box.
  static ShapedRun Shape(std::u32string_view text, float size, bool bold, bool rtl);
  /// Width of `text` shaped left to right.
  static float Measure(std::u32string_view text, float size, bool bold);
  /// The main face's ascent (above the baseline) at `size`, pixels.
  static float Ascent(float size, bool bold);
  /// The raster of one glyph at `size`; empty for blank glyphs.
  static GlyphRaster Rasterize(uint16_t font, uint32_t glyph, float size);

  /// Whether some regular face draws `cp` (spaces and controls count as drawn).
  static bool Covers(char32_t cp);
  /// The code points of `utf8` that no regular face can draw.
  static std::u32string MissingCodepoints(std::string_view utf8);

  /// Bidi embedding levels of one paragraph (odd = right to left); the
  /// paragraph direction comes from its first strong character, else
  /// `rtlDefault`. `rtl` receives the paragraph's direction.
  static std::vector<uint8_t> BidiLevels(std::u32string_view paragraph, bool rtlDefault, bool* rtl);
  /// The visual order of items with these levels (the reversal rule L2):
  /// returns indices into `levels`, leftmost first.
  static std::vector<int> VisualOrder(const std::vector<uint8_t>& levels);
};

}  // namespace zb
