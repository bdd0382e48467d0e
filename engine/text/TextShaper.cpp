/*
 * Turns text into positioned glyphs and glyph bitmaps, using one process-wide list of fonts. Shape
 * cuts the text into pieces that one face can draw, lets HarfBuzz place each piece and caches the
 * result; Rasterize later draws a glyph by the face index stored in it. Since those indices point
 * into the font list, adding or clearing fonts empties the cache and raises the version. Shape
 * takes text of a single direction, so callers with mixed text run BidiLevels and VisualOrder
 * first. The shared state has no lock, so calls from several threads must not overlap.
 */
#include "engine/text/TextShaper.h"

#include <fribidi.h>
#include <hb.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/text/FontCheck.h"
#include "engine/text/Utf8.h"

namespace zb {
namespace {

struct Face {
  std::string name;
  std::vector<uint8_t> bytes;  // outlives the blob and the rasteriser's view
  stbtt_fontinfo info{};
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  // In font units, with y up, so the descent is normally negative.
  float upem = 1000, ascent = 800, descent = -200;
  bool bold = false;
  hb_script_t prefer = HB_SCRIPT_INVALID;
  // The body runs before the members are destroyed, so `bytes` still exists while HarfBuzz lets go
  // of it. A copied Face would release the handles twice, which is why the list holds unique_ptrs.
  ~Face() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
  bool Has(char32_t cp) const {
    hb_codepoint_t g = 0;
    // Glyph 0 is the font's missing-character shape, so it counts as not covered.
    return hb_font_get_nominal_glyph(font, static_cast<hb_codepoint_t>(cp), &g) && g != 0;
  }
};

struct State {
  std::vector<std::unique_ptr<Face>> faces;
  std::unordered_map<std::string, ShapedRun> cache;
  hb_buffer_t* buffer = nullptr;
  uint64_t version = 1;
};
State& S() {
  static State s;
  return s;
}

/// The first face of a weight: its metrics set the pixel size of every face.
const Face* MainFace(bool bold) {
  for (auto& f : S().faces)
    if (f->bold == bold) return f.get();
  // A missing bold weight borrows the first regular face's metrics.
  for (auto& f : S().faces)
    if (!f->bold) return f.get();
  return nullptr;
}

// Converts a line height to an em size, so that ascent to descent fills `size` pixels: 1000 units
// per em with ascent 1000 and descent -280 turn 64 into 50.
float EmPixels(float size, bool bold) {
  const Face* m = MainFace(bold);
  return m ? size * m->upem / std::max(1.0f, m->ascent - m->descent) : size;
}

bool Blank(char32_t cp) { return cp < 0x20 || cp == 0x7F || cp == ' ' || cp == 0xA0 || (cp >= 0x200B && cp <= 0x200F); }

// The first character with a script of its own decides; digits, spaces and marks are passed over,
// so "12" followed by Arabic letters counts as Arabic.
hb_script_t RunScript(std::u32string_view text) {
  hb_unicode_funcs_t* u = hb_unicode_funcs_get_default();
  for (char32_t c : text) {
    hb_script_t s = hb_unicode_script(u, static_cast<hb_codepoint_t>(c));
    if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) return s;
  }
  return HB_SCRIPT_COMMON;
}

/// Which face of the weight's chain draws `cp` in a run of `script`.
int PickFace(char32_t cp, bool bold, hb_script_t script) {
  auto& faces = S().faces;
  int first = -1;
  // The first pass takes only faces that prefer this script, so they beat earlier general ones.
  // The second goes by list order alone.
  for (size_t i = 0; i < faces.size(); ++i) {
    if (faces[i]->bold != bold) continue;
    if (first < 0) first = static_cast<int>(i);
    if (faces[i]->prefer == script && script != HB_SCRIPT_COMMON && faces[i]->Has(cp)) return static_cast<int>(i);
  }
  for (size_t i = 0; i < faces.size(); ++i)
    if (faces[i]->bold == bold && faces[i]->Has(cp)) return static_cast<int>(i);
  // A character that no face covers goes to the weight's first face, which draws its missing-glyph
  // shape.
  return first;
}

// Appends one piece to `out`, whose width serves as the pen position, so pieces must arrive from
// left to right.
void ShapeInto(ShapedRun& out, std::u32string_view text, int face, float em, bool rtl) {
  Face& f = *S().faces[static_cast<size_t>(face)];
  hb_buffer_t*& buf = S().buffer;
  if (!buf) buf = hb_buffer_create();
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Fills in only what is still unset, so the direction chosen above stays and script and language
  // are guessed.
  hb_buffer_guess_segment_properties(buf);
  hb_shape(f.font, buf, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  // Positions arrive in font units because AddFontData sets the scale to the units per em. With em
  // 50 and 1000 units, an advance of 600 becomes 30 pixels.
  float k = em / f.upem;
  for (unsigned i = 0; i < n; ++i) {
    ShapedGlyph g;
    g.font = static_cast<uint16_t>(face);
    // After shaping, this HarfBuzz field holds a glyph index, no longer a character.
    g.glyph = info[i].codepoint;
    g.x = out.width + static_cast<float>(pos[i].x_offset) * k;
    g.y = static_cast<float>(pos[i].y_offset) * k;
    out.glyphs.push_back(g);
    out.width += static_cast<float>(pos[i].x_advance) * k;
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // Opened at the end so that tellg gives the size. A file that cannot be opened counts as size 0
  // and comes back as an empty vector, which AddFontData reports.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
  if (size <= 0 || size > (64 << 20)) return {};  // no font of ours comes near 64 MiB
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  f.seekg(0);
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

}  // namespace

bool TextShaper::AddFontData(std::vector<uint8_t> data, const std::string& name, bool bold,
                             const std::string& preferScript) {
  std::string why;
  if (data.empty()) why = "missing or empty";
  // A non-empty `why` is itself the verdict, so a failed check without a reason still needs a word
  // here.
  if (!data.empty() && !CheckFontData(data, &why) && why.empty()) why = "damaged";
  if (!why.empty()) {
    Log::Warning("Font \"{}\" is unusable ({}); using the next font", name, why);
    return false;
  }
  auto f = std::make_unique<Face>();
  f->name = name;
  // The bytes need their final home before the next steps, as both stb_truetype and the blob keep
  // pointers into them. Moving the unique_ptr later leaves them in place.
  f->bytes = std::move(data);
  f->bold = bold;
  if (!stbtt_InitFont(&f->info, f->bytes.data(), 0)) {
    Log::Warning("Font \"{}\" is unusable (the rasteriser refuses it); using the next font", name);
    return false;
  }
  f->blob = hb_blob_create(reinterpret_cast<const char*>(f->bytes.data()), static_cast<unsigned>(f->bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  f->face = hb_face_create(f->blob, 0);
  f->font = hb_font_create(f->face);
  f->upem = static_cast<float>(hb_face_get_upem(f->face));
  hb_font_set_scale(f->font, static_cast<int>(f->upem), static_cast<int>(f->upem));
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&f->info, &asc, &desc, &gap);
  // EmPixels and Ascent divide by this difference. Returning here frees the HarfBuzz handles
  // through the Face destructor.
  if (asc - desc <= 0) {
    Log::Warning("Font \"{}\" is unusable (no vertical metrics); using the next font", name);
    return false;
  }
  f->ascent = static_cast<float>(asc);
  f->descent = static_cast<float>(desc);
  // Takes a four-letter tag such as "Arab"; with any other length the face is chosen by coverage
  // and list order only.
  if (preferScript.size() == 4) f->prefer = hb_script_from_string(preferScript.c_str(), 4);
  // The order of adding is the order of fallback. Cached runs have to go, because the new face may
  // now cover characters that others stood in for.
  S().faces.push_back(std::move(f));
  S().cache.clear();
  ++S().version;
  return true;
}

bool TextShaper::AddFont(const std::string& path, bool bold, const std::string& preferScript) {
  return AddFontData(path.empty() ? std::vector<uint8_t>{} : ReadFile(path), path.empty() ? "(none found)" : path, bold,
                     preferScript);
}

void TextShaper::ClearFonts() {
  S().cache.clear();
  S().faces.clear();
  ++S().version;
}

uint64_t TextShaper::FontsVersion() { return S().version; }

std::u32string TextShaper::Drawable(std::string_view utf8) {
  std::u32string t = Utf8ToUtf32(utf8);
  for (char32_t& c : t) {
    // Each bracket is swapped one for one, so the number of code points stays the same.
    if (c == 0x3008)
      c = 0x27E8;
    else if (c == 0x3009)
      c = 0x27E9;
  }
  return t;
}

int TextShaper::FontCount() { return static_cast<int>(S().faces.size()); }

bool TextShaper::HasFonts(bool bold) {
  for (auto& f : S().faces)
    if (f->bold == bold) return true;
  return false;
}

ShapedRun TextShaper::Shape(std::u32string_view text, float size, bool bold, bool rtl) {
  ShapedRun out;
  if (text.empty() || S().faces.empty() || size <= 0) return out;
  // Settled before the key is built, so a bold request without bold fonts shares the regular
  // entry.
  if (!HasFonts(bold)) bold = false;
  std::string key(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char32_t));
  // The size's raw bytes, weight and direction form a tail of fixed length, so differing texts
  // cannot run together with the flags into one key.
  char flags[sizeof(float) + 2];
  std::memcpy(flags, &size, sizeof(float));
  flags[sizeof(float)] = bold ? 'b' : 'r';
  flags[sizeof(float) + 1] = rtl ? 'l' : 'r';
  key.append(flags, sizeof(flags));
  auto& cache = S().cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  // All pieces share the main face's em; ShapeInto then divides by each face's own units, which
  // keeps mixed fonts at one size.
  float em = EmPixels(size, bold);
  hb_script_t script = RunScript(text);
  // Split into pieces of one face each, in logical order.
  struct Piece {
    size_t begin, end;
    int face;
  };
  std::vector<Piece> pieces;
  int last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    hb_script_t s = hb_unicode_script(hb_unicode_funcs_get_default(), static_cast<hb_codepoint_t>(cp));
    // Marks, joiners and spaces stay with the face of what they follow.
    int face = (last >= 0 && (s == HB_SCRIPT_INHERITED || Blank(cp)) && S().faces[static_cast<size_t>(last)]->Has(cp))
                   ? last
                   : PickFace(cp, bold, script);
    if (face != last || pieces.empty())
      pieces.push_back({i, i + 1, face});
    else
      pieces.back().end = i + 1;
    last = face;
  }
  // Right to left, the first piece is the rightmost.
  if (rtl) std::reverse(pieces.begin(), pieces.end());
  // HarfBuzz already returns the glyphs of a right-to-left piece from left to right, so only the
  // pieces had to be turned round.
  for (const Piece& p : pieces) ShapeInto(out, text.substr(p.begin, p.end - p.begin), p.face, em, rtl);
  // Bounds memory by dropping everything at once; `out` is a separate object and survives.
  if (cache.size() > 8192) cache.clear();
  cache.emplace(std::move(key), out);
  return out;
}

float TextShaper::Measure(std::u32string_view text, float size, bool bold) {
  return Shape(text, size, bold, false).width;
}

float TextShaper::Ascent(float size, bool bold) {
  const Face* m = MainFace(bold);
  // For size 64 with ascent 800 and descent -200 this gives 51.2, the same share as the 0.8 used
  // when there is no face.
  return m ? size * m->ascent / std::max(1.0f, m->ascent - m->descent) : size * 0.8f;
}

GlyphRaster TextShaper::Rasterize(uint16_t font, uint32_t glyph, float size) {
  GlyphRaster r;
  auto& faces = S().faces;
  if (font >= faces.size()) return r;
  Face& f = *faces[font];
  // The same em that Shape uses for this weight, so bitmaps and advances agree when both get the
  // same size.
  float scale = EmPixels(size, f.bold) / f.upem;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&f.info, static_cast<int>(glyph), scale, scale, &x0, &y0, &x1, &y1);
  int w = x1 - x0, h = y1 - y0;
  // Blank glyphs, and boxes over 1024 pixels on a side, return an empty raster of zero width.
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return r;
  r.width = w;
  r.height = h;
  r.left = x0;
  // The bitmap box has y pointing down, while `top` is the height above the baseline: y0 = -40
  // gives 40.
  r.top = -y0;
  r.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  stbtt_MakeGlyphBitmap(&f.info, r.pixels.data(), w, h, w, scale, scale, static_cast<int>(glyph));
  return r;
}

bool TextShaper::Covers(char32_t cp) {
  if (Blank(cp) || cp == '\n') return true;
  for (auto& f : S().faces)
    if (!f->bold && f->Has(cp)) return true;
  return false;
}

std::u32string TextShaper::MissingCodepoints(std::string_view utf8) {
  std::u32string missing;
  // Lists each missing character once, in order of first appearance.
  for (char32_t cp : Utf8ToUtf32(utf8))
    if (!Covers(cp) && missing.find(cp) == std::u32string::npos) missing.push_back(cp);
  return missing;
}

std::vector<uint8_t> TextShaper::BidiLevels(std::u32string_view text, bool rtlDefault, bool* rtl) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  // Level 0 throughout means left to right, which is also the answer if FriBidi fails below.
  std::vector<uint8_t> out(text.size(), 0);
  if (rtl) *rtl = false;
  if (n == 0) return out;
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  bool strong = std::any_of(types.begin(), types.end(), [](FriBidiCharType t) { return FRIBIDI_IS_LETTER(t); });
  // With letters present, the first strong one sets the paragraph direction; text of only digits
  // or punctuation takes the caller's default. The call below writes the resolved direction back
  // into `dir`.
  FriBidiParType dir = strong ? FRIBIDI_PAR_ON : (rtlDefault ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR);
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) == 0) return out;
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<uint8_t>(levels[i]);
  if (rtl) *rtl = FRIBIDI_IS_RTL(dir);
  return out;
}

// Entry k of the result is the index of the item drawn k-th from the left. Stretches are reversed
// from the highest level down to the lowest odd one, so a nested left-to-right part is turned
// twice and reads forward again: levels 1, 2, 2 go from 0, 1, 2 to 0, 2, 1 and then to 1, 2, 0.
std::vector<int> TextShaper::VisualOrder(const std::vector<uint8_t>& levels) {
  std::vector<int> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  if (levels.empty()) return order;
  uint8_t hi = *std::max_element(levels.begin(), levels.end());
  uint8_t lowOdd = 255;
  for (uint8_t l : levels)
    if (l & 1) lowOdd = std::min(lowOdd, l);
  // Without an odd level nothing runs right to left, and the logical order is already the visual
  // one.
  if (lowOdd == 255) return order;
  const size_t n = order.size();
  for (int lv = hi; lv >= lowOdd; --lv)
    for (size_t i = 0; i < n;) {
      // Levels are looked up through `order`, because earlier rounds have already moved the items.
      if (levels[static_cast<size_t>(order[i])] < lv) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && levels[static_cast<size_t>(order[j])] >= lv) ++j;
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
      i = j;
    }
  return order;
}

}  // namespace zb
