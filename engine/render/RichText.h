#pragma once
// Rich-text markup shared by screen labels and 3D text:
//   <color=#ff8800>..</color>  (#rgb, #rrggbb, #rrggbbaa or a name: red, lime, yellow, ...)
//   <b>..</b>  <i>..</i>  <size=150%>..</size> or <size=40>..</size> (pixels / units of the label)
// Tags nest. A tag that is not understood, and a closing tag with no opener,
// stay in the text as typed. An unclosed tag runs to the end.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

struct TextRun {
  std::string text;
  Color color;
  bool bold = false;
  bool italic = false;
  float size = 0;       ///< absolute size, 0 = the label's own
  float sizeScale = 1;  ///< relative size when `size` is 0
  bool operator==(const TextRun&) const = default;
};

/// Splits `text` into runs of equal style. Adjacent runs with the same style merge.
std::vector<TextRun> ParseRichText(std::string_view text, const Color& defaultColor);
/// The text with every understood tag removed.
std::string StripRichText(std::string_view text);
/// "#rgb", "#rrggbb", "#rrggbbaa" or a colour name; false when not understood.
bool ParseHtmlColor(std::string_view s, Color& out);

}  // namespace zb
