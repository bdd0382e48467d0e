#pragma once
// Drawing helpers for widgets over Dear ImGui's draw lists, in UI screen
// pixels (bottom-left origin). Widgets never include ImGui themselves.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/UiRect.h"

struct ImDrawList;

using ImU32 = unsigned int;

namespace zb {

class GlyphAtlas;
class Texture;
struct ShapedRun;

/// How a label fits its rectangle.
struct LabelFit {
  float minSize =
      0;  ///< pixels it may shrink to, to stay on one line (then to fit the height) before it wraps; 0 = never shrinks
  int maxLines = 0;  ///< lines shown, the last ending in an ellipsis when more follow; 0 = all
};

class UiPainter {
 public:
  /// Text goes through `glyphs` (the world's screen atlas).
  UiPainter(ImDrawList* list, float screenHeight, GlyphAtlas& glyphs);

  /// Canvas scale (screen pixels per reference pixel) and group alpha in force.
  float scale = 1.0f;
  float alpha = 1.0f;

  void PushClip(const UiRect& r);
  void PopClip();
  /// `radius` in screen pixels.
  void RoundedRect(const UiRect& r, const Color& c, float radius);
  void RoundedRectOutline(const UiRect& r, const Color& c, float radius, float thickness);
  void Circle(Vector2 centre, float radius, const Color& c);
  void Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& col);
  /// Draws `t` (null: white) over `r`, uv from (u0, v0) to (u1, v1).
  void Image(const UiRect& r, const Texture* t, const Color& c, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
  /// A pie slice of the rectangle from 12 o'clock clockwise (radial fills).
  void RadialFill(const UiRect& r, const Color& c, float fraction);

  /// Size of a line of text in pixels at `size` pixels.
  static Vector2 MeasureText(std::string_view text, float size, bool bold = false);
  /// One line; `topLeft` is the line's top-left corner.
  void Text(Vector2 topLeft, std::string_view text, float size, const Color& c, bool bold = false);
  /// A label: rich-text runs, word wrap, 3x3 alignment (TextAnchor order:
  /// 0 upper-left .. 8 lower-right; mirrored for right-to-left paragraphs).
  void Label(const UiRect& r, const std::string& text, float size, const Color& c, int alignment, bool rich, bool wrap,
             bool bold, const LabelFit& fit = {});
  /// The size a label is drawn at in `r` (pixels): `size`, or smaller so it
  /// stays on one line, or so its wrapped lines fit the height, but never
  /// below `fit.minSize`.
  static float FitLabelSize(const UiRect& r, const std::string& text, float size, bool rich, bool wrap, bool bold,
                            const LabelFit& fit);

  /// Sets up ImGui's atlas, loads the text fonts once (UiSystem does) and
  /// empties `glyphs`.
  static void BuildFonts(GlyphAtlas& glyphs);

 private:
  float Y(float y) const { return m_screenHeight - y; }
  void DrawRun(float x, float baseline, const ShapedRun& run, float size, ImU32 col);
  ImDrawList* m_list;
  float m_screenHeight;
  GlyphAtlas* m_glyphs;
};

}  // namespace zb
