/*
 * Draws shapes, images and text into an ImGui draw list, turning y-up UI coordinates into ImGui's
 * y-down ones at each call. Text and MeasureText share LayoutLine, which handles one line; Label
 * runs Tokenize, LayOut and Ellipsize, and both drawing paths end in DrawRun, which emits one
 * atlas quad per visible glyph. FitLabelSize repeats the first two label steps at trial sizes to
 * choose a shrink factor. Laid-out tokens point into the token vector, and tokens into the run
 * vector, so both must stay alive and unmoved until drawing ends.
 */
#include "engine/ui/UiPainter.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/FontChain.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/RichText.h"
#include "engine/text/TextShaper.h"
#include "engine/text/Utf8.h"

namespace zb {
namespace {

// Group alpha multiplies the colour's own, so 0.5 within a group at 0.5 gives 0.25. The product is
// clamped before packing.
ImU32 ToU32(const Color& c, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, math::Saturate(c.a * alpha)));
}

/// One line in visual order: runs of one direction, shaped, left to right.
struct LinePieces {
  std::vector<ShapedRun> runs;
  float width = 0;
  bool rtl = false;
};

// Neighbouring code points of equal bidi level become one span, then the spans are shaped in
// visual order so their widths simply add up from left to right. Levels 0 0 1 1 0 give the spans
// [0,2), [2,4) and [4,5).
LinePieces LayoutLine(std::u32string_view line, float size, bool bold) {
  LinePieces out;
  std::vector<uint8_t> levels = TextShaper::BidiLevels(line, false, &out.rtl);
  std::vector<uint8_t> runLevels;
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < line.size(); ++i) {
    // The empty test must come first, because runLevels.back() has no element to return on the
    // first pass.
    if (spans.empty() || levels[i] != runLevels.back()) {
      spans.push_back({i, i + 1});
      runLevels.push_back(levels[i]);
    } else {
      spans.back().second = i + 1;
    }
  }
  for (int k : TextShaper::VisualOrder(runLevels)) {
    auto [b, e] = spans[static_cast<size_t>(k)];
    // The low bit of a bidi level is its direction: odd levels run right to left.
    out.runs.push_back(TextShaper::Shape(line.substr(b, e - b), size, bold, runLevels[static_cast<size_t>(k)] & 1));
    out.width += out.runs.back().width;
  }
  return out;
}

}  // namespace

void UiPainter::BuildFonts(GlyphAtlas& glyphs) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  // ImGui only needs its atlas for the white pixel; text goes through the
  // shaper and GlyphAtlas, so no font file ever reaches ImGui.
  io.Fonts->AddFontDefault();
  // Image takes its white texel and fallback texture from this atlas.
  io.Fonts->Build();
  EnsureFontChain();  // loaded once per process
  glyphs.Reset();
}

UiPainter::UiPainter(ImDrawList* list, float screenHeight, GlyphAtlas& glyphs)
    : m_list(list), m_screenHeight(screenHeight), m_glyphs(&glyphs) {}

void UiPainter::PushClip(const UiRect& r) {
  // The rectangle's top edge has the smaller y in ImGui, so yMax supplies the min corner: on a
  // 1080 high screen, y 100 with height 50 spans 930 to 980. The final true intersects with the
  // clip already in force, so nested clips can only shrink.
  m_list->PushClipRect(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), true);
}
void UiPainter::PopClip() { m_list->PopClipRect(); }

void UiPainter::RoundedRect(const UiRect& r, const Color& c, float radius) {
  if (r.w <= 0 || r.h <= 0) return;
  // Capped at half the shorter side: radius 22 on a bar 30 high becomes 15, which gives round
  // ends.
  float rad = std::min(radius, std::min(r.w, r.h) * 0.5f);
  m_list->AddRectFilled(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ToU32(c, alpha), rad);
}

void UiPainter::RoundedRectOutline(const UiRect& r, const Color& c, float radius, float thickness) {
  if (r.w <= 0 || r.h <= 0) return;
  float rad = std::min(radius, std::min(r.w, r.h) * 0.5f);
  m_list->AddRect(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ToU32(c, alpha), rad, 0, thickness);
}

void UiPainter::Circle(Vector2 centre, float radius, const Color& c) {
  // Zero segments lets ImGui choose the count from the radius.
  m_list->AddCircleFilled(ImVec2(centre.x, Y(centre.y)), radius, ToU32(c, alpha), 0);
}

void UiPainter::Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& col) {
  m_list->AddTriangleFilled(ImVec2(a.x, Y(a.y)), ImVec2(b.x, Y(b.y)), ImVec2(c.x, Y(c.y)), ToU32(col, alpha));
}

void UiPainter::Image(const UiRect& r, const Texture* t, const Color& c, float u0, float v0, float u1, float v1) {
  // Texture rows run bottom-up, so the top edge samples v1.
  ImTextureID id = t ? reinterpret_cast<ImTextureID>(const_cast<Texture*>(t)) : ImGui::GetIO().Fonts->TexID;
  if (!t) {
    // With no texture, all four corners sample the same white texel, so the tint alone fills the
    // rectangle and the caller's uv is ignored.
    ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    u0 = u1 = white.x;
    v0 = v1 = white.y;
    m_list->AddImage(id, ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ImVec2(u0, v0), ImVec2(u1, v1),
                     ToU32(c, alpha));
    return;
  }
  m_list->AddImage(id, ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ImVec2(u0, v1), ImVec2(u1, v0),
                   ToU32(c, alpha));
}

void UiPainter::RadialFill(const UiRect& r, const Color& c, float fraction) {
  fraction = math::Saturate(fraction);
  if (fraction <= 0) return;
  Vector2 ctr = r.Center();
  // The arc has to reach past the corners, and the clip then trims it to the rectangle. Half the
  // diagonal of a square is about 0.707 of its side, so 0.75 clears it with room for the flat
  // chords between arc points.
  float rad = std::max(r.w, r.h) * 0.75f;
  PushClip(r);
  const float pi = 3.14159265f;
  m_list->PathLineTo(ImVec2(ctr.x, Y(ctr.y)));
  // A full turn uses 48 segments; small slices keep at least two.
  int steps = std::max(2, static_cast<int>(48 * fraction));
  for (int i = 0; i <= steps; ++i) {
    // Starts straight up at pi/2 and subtracts, which is clockwise with y up: a fraction of 0.25
    // ends at angle 0, or 3 o'clock.
    float a = pi * 0.5f - 2 * pi * fraction * static_cast<float>(i) / static_cast<float>(steps);
    m_list->PathLineTo(ImVec2(ctr.x + std::cos(a) * rad, Y(ctr.y + std::sin(a) * rad)));
  }
  m_list->PathFillConvex(ToU32(c, alpha));
  PopClip();
}

Vector2 UiPainter::MeasureText(std::string_view text, float size, bool bold) {
  // Empty text still reports the line height, so a caller can place a caret beside it.
  if (text.empty() || size <= 0) return {0, size > 0 ? size : 0};
  return {LayoutLine(TextShaper::Drawable(text), size, bold).width, size};
}

void UiPainter::DrawRun(float x, float baseline, const ShapedRun& run, float size, ImU32 col) {
  GlyphAtlas& atlas = *m_glyphs;
  ImTextureID tex = reinterpret_cast<ImTextureID>(atlas.GetTexture());
  for (const ShapedGlyph& g : run.glyphs) {
    const GlyphAtlas::Entry& e = atlas.Find(g.font, g.glyph, size);
    // A glyph without a bitmap draws nothing. Skipping it shifts no neighbour, since each position
    // comes from the shaped run.
    if (e.width == 0) continue;
    // Only the glyph's position is rounded to whole pixels, to keep its bitmap sharp. The run's x
    // stays fractional, so rounding errors do not add up along the line.
    float gx = std::round(x + g.x) + static_cast<float>(e.left);
    float gy = std::round(baseline + g.y) + static_cast<float>(e.top);  // top edge, y up
    m_list->AddImage(tex, ImVec2(gx, Y(gy)),
                     ImVec2(gx + static_cast<float>(e.width), Y(gy - static_cast<float>(e.height))), ImVec2(e.u0, e.v0),
                     ImVec2(e.u1, e.v1), col);
  }
  // Rasters added while drawing must reach the texture before hand-over.
  atlas.GetTexture();
}

void UiPainter::Text(Vector2 topLeft, std::string_view text, float size, const Color& c, bool bold) {
  if (text.empty() || size <= 0 || !TextShaper::HasFonts(false)) return;
  LinePieces line = LayoutLine(TextShaper::Drawable(text), size, bold);
  // With y up, the baseline lies one ascent below the top edge.
  float x = topLeft.x, baseline = topLeft.y - TextShaper::Ascent(size, bold);
  ImU32 col = ToU32(c, alpha);
  for (const ShapedRun& run : line.runs) {
    DrawRun(x, baseline, run, size, col);
    x += run.width;
  }
}

// --- Labels ---------------------------------------------------------------------
//
// A label is laid out in three steps: the rich-text runs are cut into tokens
// (words, spaces, line breaks, and wherever the bidi level or the style
// changes), the tokens are wrapped into lines in logical order, and each
// line's tokens are put into visual order by their levels. A paragraph whose
// first strong character is right-to-left mirrors the horizontal alignment.

namespace {

// A piece of text in logical order that shares one style run, one bidi level and one kind: word,
// space or newline.
struct Token {
  std::u32string text;
  // Borrowed from the vector given to Tokenize. Null in newline tokens, so test `newline` before
  // following it.
  const TextRun* run = nullptr;
  float baseSize = 0;  ///< at fit factor 1
  uint8_t level = 0;
  bool space = false, newline = false;
  int paragraph = 0;
};

// A token shaped at its final pixel size. A word that was cut across lines has several of these,
// all pointing at the same Token.
struct LaidToken {
  const Token* token;
  ShapedRun shaped;
  float size;
};

// Tokens stay in logical order here; Label reorders them when drawing. The height is the largest
// token size, without line spacing.
struct Line {
  std::vector<LaidToken> tokens;
  float width = 0, height = 0;
  bool rtl = false;
};

struct Layout {
  std::vector<Line> lines;
  float height = 0, widest = 0;
};

// A line of size 40 takes up 46 pixels; Label puts half of the extra 6 above the text.
constexpr float kLineSpacing = 1.15f;

std::vector<Token> Tokenize(const std::vector<TextRun>& runs, float size, float scale,
                            std::vector<bool>& paragraphRtl) {
  // The whole text with the run of every code point, so bidi sees paragraphs whole.
  std::u32string all;
  // Runs parallel to `all`, with one run index per code point, so the two must grow together.
  std::vector<int> runOf;
  for (size_t r = 0; r < runs.size(); ++r) {
    std::u32string t = TextShaper::Drawable(runs[r].text);
    all += t;
    runOf.insert(runOf.end(), t.size(), static_cast<int>(r));
  }
  std::vector<Token> tokens;
  size_t start = 0;
  int paragraph = 0;
  // The <= lets text that ends in a newline produce a final empty paragraph: "a\n" gives two
  // entries in paragraphRtl.
  while (start <= all.size()) {
    size_t end = all.find(U'\n', start);
    if (end == std::u32string::npos) end = all.size();
    std::u32string_view par(all.data() + start, end - start);
    bool rtl = false;
    std::vector<uint8_t> levels = TextShaper::BidiLevels(par, false, &rtl);
    paragraphRtl.push_back(rtl);
    for (size_t i = 0; i < par.size();) {
      size_t j = i + 1;
      bool sp = par[i] == U' ';
      int run = runOf[start + i];
      while (j < par.size() && (par[j] == U' ') == sp && runOf[start + j] == run && levels[j] == levels[i]) ++j;
      Token t;
      t.text.assign(par.substr(i, j - i));
      t.run = &runs[static_cast<size_t>(run)];
      // A run's absolute size is in reference pixels and needs the canvas scale (20 at scale 2 is
      // 40), while a relative one multiplies the label size, which is already in screen pixels (36
      // at 0.5 is 18).
      t.baseSize = t.run->size > 0 ? t.run->size * scale : size * t.run->sizeScale;
      t.level = levels[i];
      t.space = sp;
      t.paragraph = paragraph;
      tokens.push_back(std::move(t));
      i = j;
    }
    if (end == all.size()) break;
    Token nl;
    nl.newline = true;
    // Gives a blank line its height, since it has no text to take one from.
    nl.baseSize = size;
    nl.paragraph = paragraph;
    tokens.push_back(nl);
    start = end + 1;
    ++paragraph;
  }
  return tokens;
}

// Fills lines greedily in logical order. Sizes are multiplied by `factor`, while maxWidth stays in
// pixels, so a smaller factor fits more words on a line.
Layout LayOut(const std::vector<Token>& tokens, const std::vector<bool>& paragraphRtl, float factor, float maxWidth,
              bool wrap, bool bold, float size) {
  Layout L;
  L.lines.emplace_back();
  L.lines.back().rtl = !paragraphRtl.empty() && paragraphRtl[0];
  auto shape = [&](const Token& t, std::u32string_view text) {
    float sz = t.baseSize * factor;
    return LaidToken{&t, TextShaper::Shape(text, sz, bold || t.run->bold, t.level & 1), sz};
  };
  auto place = [&](Line& line, LaidToken lt) {
    line.width += lt.shaped.width;
    line.height = std::max(line.height, lt.size);
    line.tokens.push_back(std::move(lt));
  };
  auto breakLine = [&](int paragraph) {
    Line& line = L.lines.back();
    // Trailing spaces are dropped so that right and centre alignment see only the visible width.
    while (!line.tokens.empty() && line.tokens.back().token->space) {
      line.width -= line.tokens.back().shaped.width;
      line.tokens.pop_back();
    }
    L.lines.emplace_back();
    L.lines.back().rtl =
        paragraph < static_cast<int>(paragraphRtl.size()) && paragraphRtl[static_cast<size_t>(paragraph)];
  };
  for (const Token& t : tokens) {
    if (t.newline) {
      if (L.lines.back().height == 0) L.lines.back().height = t.baseSize * factor;
      // The new line belongs to the next paragraph and takes its direction; a wrap passes the
      // current paragraph instead.
      breakLine(t.paragraph + 1);
      continue;
    }
    Line* line = &L.lines.back();
    // When wrapping, left-to-right lines after the first drop leading spaces. The first line keeps
    // its indent.
    if (t.space && line->tokens.empty() && wrap && L.lines.size() > 1 && !line->rtl) continue;
    LaidToken lt = shape(t, t.text);
    // The half pixel absorbs rounding, and matches the tolerance FitLabelSize uses to decide that
    // text fits.
    if (wrap && !t.space && !line->tokens.empty() && line->width + lt.shaped.width > maxWidth + 0.5f) {
      breakLine(t.paragraph);
      // breakLine appends to L.lines, which may move its storage, so the old pointer must not be
      // used again.
      line = &L.lines.back();
    }
    if (wrap && !t.space && lt.shaped.width > maxWidth + 0.5f && t.text.size() > 1) {
      // A word longer than the line is cut between code points.
      size_t from = 0;
      // Every piece takes at least one code point, even if that alone is too wide, so the loop
      // always advances. The growing piece is reshaped at each step because kerning and ligatures
      // stop single widths from adding up.
      while (from < t.text.size()) {
        size_t to = from + 1;
        while (to < t.text.size() &&
               shape(t, std::u32string_view(t.text).substr(from, to + 1 - from)).shaped.width <= maxWidth)
          ++to;
        // Each piece starts on an empty line; the last piece's line stays open for the text that
        // follows.
        if (!L.lines.back().tokens.empty()) breakLine(t.paragraph);
        place(L.lines.back(), shape(t, std::u32string_view(t.text).substr(from, to - from)));
        from = to;
      }
      continue;
    }
    place(*line, std::move(lt));
  }
  for (Line& l : L.lines) {
    // Covers a line that received no tokens, such as the one after a final newline.
    if (l.height == 0) l.height = size * factor;
    L.height += l.height * kLineSpacing;
    L.widest = std::max(L.widest, l.width);
  }
  return L;
}

void Ellipsize(Layout& L, int maxLines, float maxWidth, bool bold) {
  if (maxLines <= 0 || static_cast<int>(L.lines.size()) <= maxLines) return;
  L.lines.resize(static_cast<size_t>(maxLines));
  Line& last = L.lines.back();
  const LaidToken* style = last.tokens.empty() ? nullptr : &last.tokens.back();
  if (!style) return;
  static const Token dots = [] {
    Token t;
    t.text = U"\u2026";
    return t;
  }();
  // Copied out now because the loop below may pop the element `style` points to.
  const Token* ref = style->token;
  float sz = style->size;
  ShapedRun ell = TextShaper::Shape(dots.text, sz, bold || ref->run->bold, false);
  // Whole tokens go from the logical end until the ellipsis fits. Spaces go too, so it sits right
  // against the last word.
  while (!last.tokens.empty() && (last.width + ell.width > maxWidth || last.tokens.back().token->space)) {
    last.width -= last.tokens.back().shaped.width;
    last.tokens.pop_back();
  }
  // LaidToken keeps a pointer, so the ellipsis token must outlive this call. The next ellipsis on
  // the same thread overwrites it, so a layout has to be drawn before another is shortened.
  static thread_local std::vector<Token> ellipsisTokens;
  ellipsisTokens.assign(1, dots);
  ellipsisTokens[0].run = ref->run;
  // Taking the line's own direction puts the ellipsis at its visual end: the left side of a
  // right-to-left line.
  ellipsisTokens[0].level = last.rtl ? 1 : 0;
  last.tokens.push_back(LaidToken{&ellipsisTokens[0], std::move(ell), sz});
  last.width += last.tokens.back().shaped.width;
  // Recounted for the remaining lines, since Label positions the block by this height.
  L.height = 0;
  for (Line& l : L.lines) L.height += l.height * kLineSpacing;
}

}  // namespace

float UiPainter::FitLabelSize(const UiRect& r, const std::string& text, float size, bool rich, bool wrap, bool bold,
                              const LabelFit& fit) {
  if (text.empty() || size <= 0) return size;
  std::vector<TextRun> runs = rich ? ParseRichText(text, Color{}) : std::vector<TextRun>{TextRun{text, Color{}}};
  std::vector<bool> rtl;
  std::vector<Token> tokens = Tokenize(runs, size, 1.0f, rtl);
  // Never above 1, so labels only shrink: size 40 with minSize 20 gives 0.5. Without a minSize the
  // factor stays at 1.
  float minFactor = fit.minSize > 0 ? std::min(1.0f, fit.minSize / size) : 1.0f;
  // Measured without wrapping, so `widest` is the longest line between hard breaks.
  Layout one = LayOut(tokens, rtl, 1.0f, r.w, false, bold, size);
  if (one.widest <= r.w + 0.5f) return size;
  float f = r.w / one.widest;
  // The extra half percent leaves room for widths that do not scale exactly with size. Text 200
  // wide in 180 gives 0.9, so size 36 becomes about 32.2.
  if (f >= minFactor) return size * f * 0.995f;
  if (!wrap) return size * minFactor;
  // Tries 1, 0.92, 0.846 and so on until the wrapped text fits the height. Reaching minFactor ends
  // the loop whether it fits or not.
  for (f = 1.0f;; f = std::max(minFactor, f * 0.92f)) {
    Layout L = LayOut(tokens, rtl, f, r.w, true, bold, size);
    if (L.height <= r.h + 0.5f || f <= minFactor) return size * f;
  }
}

void UiPainter::Label(const UiRect& r, const std::string& text, float size, const Color& c, int alignment, bool rich,
                      bool wrap, bool bold, const LabelFit& fit) {
  if (text.empty() || size <= 0 || !TextShaper::HasFonts(false)) return;
  std::vector<TextRun> runs = rich ? ParseRichText(text, c) : std::vector<TextRun>{TextRun{text, c}};
  float fitted = fit.minSize > 0 ? FitLabelSize(r, text, size, rich, wrap, bold, fit) : size;
  std::vector<bool> paragraphRtl;
  std::vector<Token> tokens = Tokenize(runs, size, scale, paragraphRtl);
  // Tokens carry unshrunk sizes; the factor is applied here, so runs of different sizes shrink in
  // proportion.
  Layout L = LayOut(tokens, paragraphRtl, fitted / size, r.w, wrap, bold, size);
  Ellipsize(L, fit.maxLines, r.w, bold);

  // Alignment 5 gives column 2 and row 1: right, middle.
  int col = std::clamp(alignment, 0, 8) % 3, row = std::clamp(alignment, 0, 8) / 3;
  // The top of the text block, with y up. A block 40 high centred in a rectangle from 100 to 200
  // starts at 170 and ends at 130.
  float top = row == 0 ? r.yMax() : row == 1 ? r.y + (r.h + L.height) * 0.5f : r.y + L.height;
  for (const Line& l : L.lines) {
    // Swaps left and right for right-to-left lines; centre maps to itself.
    int lc = l.rtl ? 2 - col : col;
    float x = lc == 0 ? r.x : lc == 1 ? r.x + (r.w - l.width) * 0.5f : r.xMax() - l.width;
    float lineTop = top - (l.height * kLineSpacing - l.height) * 0.5f;
    std::vector<uint8_t> levels;
    for (const LaidToken& t : l.tokens) levels.push_back(t.token->level);
    for (int k : TextShaper::VisualOrder(levels)) {
      const LaidToken& t = l.tokens[static_cast<size_t>(k)];
      if (!t.token->space) {
        // Smaller runs share the line's baseline region: align their bottoms.
        float yTop = lineTop - (l.height - t.size) * 0.8f;
        DrawRun(x, yTop - TextShaper::Ascent(t.size, bold || t.token->run->bold), t.shaped, t.size,
                ToU32(t.token->run->color, alpha));
      }
      // Spaces are not drawn but still move x on.
      x += t.shaped.width;
    }
    top -= l.height * kLineSpacing;
  }
}

}  // namespace zb
