/*
 * Turns marked-up text into runs of equal style, and colour strings into colours. ParseRichText
 * scans for tags, ParseTag checks each against the current style, and Emit adds the text between
 * them to the runs. A stack of open tags carries the state: each entry holds the complete style
 * inside its tag, so removing entries brings back the outer style with nothing to undo.
 * StripRichText uses the same parser, so both agree on what counts as a tag.
 */
#include "engine/render/RichText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "engine/core/Hex.h"

namespace zb {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string_view Unquote(std::string_view v) {
  // Only a matching pair is removed, and the size check stops a single quote character from
  // counting as both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

struct Style {
  Color color;
  bool bold = false, italic = false;
  float size = 0, sizeScale = 1;
};

enum class TagKind { Color, Bold, Italic, Size };

struct Tag {
  TagKind kind;
  bool closing;
  Style applied;  ///< for opening tags: the style inside
};

// Parses one tag body (between '<' and '>') against the current style.
bool ParseTag(std::string_view body, const Style& cur, Tag& out) {
  bool closing = !body.empty() && body.front() == '/';
  if (closing) body.remove_prefix(1);
  std::string_view name = body, value;
  if (auto eq = body.find('='); eq != std::string_view::npos) {
    name = body.substr(0, eq);
    value = Unquote(body.substr(eq + 1));
  }
  std::string n = Lower(name);
  out.closing = closing;
  out.applied = cur;
  if (n == "color" || n == "colour") {
    out.kind = TagKind::Color;
    if (closing) return value.empty();
    Color c;
    if (!ParseHtmlColor(value, c)) return false;
    out.applied.color = c;
    return true;
  }
  if (n == "b" || n == "i") {
    out.kind = n == "b" ? TagKind::Bold : TagKind::Italic;
    if (!value.empty()) return false;
    if (n == "b")
      out.applied.bold = true;
    else
      out.applied.italic = true;
    return true;
  }
  if (n == "size") {
    out.kind = TagKind::Size;
    if (closing) return value.empty();
    bool percent = !value.empty() && value.back() == '%';
    if (percent) value.remove_suffix(1);
    float f = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
    // The whole value must be a number, so 40px fails. Writing !(f > 0) also rejects NaN, and the
    // upper limit rejects infinity.
    if (ec != std::errc() || p != value.data() + value.size() || !(f > 0) || f > 10000) return false;
    if (percent) {
      out.applied.size = 0;
      // Nested percentages multiply: 150% inside 200% gives 2 * 150 / 100 = 3.
      out.applied.sizeScale = cur.sizeScale * f / 100.0f;
    } else {
      out.applied.size = f;
      out.applied.sizeScale = 1;
    }
    return true;
  }
  return false;
}

// Merging with the last run means tags without effect leave no seam: a<b></b>c becomes the single
// run "ac".
void Emit(std::vector<TextRun>& runs, std::string_view text, const Style& s) {
  if (text.empty()) return;
  if (!runs.empty()) {
    TextRun& last = runs.back();
    if (last.color == s.color && last.bold == s.bold && last.italic == s.italic && last.size == s.size &&
        last.sizeScale == s.sizeScale) {
      last.text.append(text);
      return;
    }
  }
  runs.push_back({std::string(text), s.color, s.bold, s.italic, s.size, s.sizeScale});
}

}  // namespace

bool ParseHtmlColor(std::string_view s, Color& out) {
  if (s.empty()) return false;
  if (s.front() == '#') {
    s.remove_prefix(1);
    if (s.size() != 3 && s.size() != 4 && s.size() != 6 && s.size() != 8) return false;
    std::array<int, 8> d{};
    for (size_t i = 0; i < s.size(); ++i)
      if ((d[i] = HexDigit(s[i])) < 0) return false;
    auto ch = [&](int i) -> float {
      // In the short forms one digit stands for two equal ones, and 17 does that doubling: in #f80
      // the 8 gives 8 * 17 = 136, the same as 88 in #ff8800.
      if (s.size() <= 4) return static_cast<float>(d[static_cast<size_t>(i)] * 17) / 255.0f;
      return static_cast<float>(d[static_cast<size_t>(i) * 2] * 16 + d[static_cast<size_t>(i) * 2 + 1]) / 255.0f;
    };
    bool hasAlpha = s.size() == 4 || s.size() == 8;
    out = {ch(0), ch(1), ch(2), hasAlpha ? ch(3) : 1.0f};
    return true;
  }
  static constexpr std::array<std::pair<std::string_view, unsigned>, 22> kNames = {{
      {"aqua", 0x00ffff},   {"cyan", 0x00ffff},     {"black", 0x000000},   {"blue", 0x0000ff},
      {"brown", 0xa52a2a},  {"darkblue", 0x0000a0}, {"fuchsia", 0xff00ff}, {"magenta", 0xff00ff},
      {"green", 0x008000},  {"grey", 0x808080},     {"gray", 0x808080},    {"lightblue", 0xadd8e6},
      {"lime", 0x00ff00},   {"maroon", 0x800000},   {"navy", 0x000080},    {"olive", 0x808000},
      {"orange", 0xffa500}, {"purple", 0x800080},   {"red", 0xff0000},     {"silver", 0xc0c0c0},
      {"teal", 0x008080},   {"white", 0xffffff},
  }};
  std::string n = Lower(s);
  if (n == "yellow") {
    out = Color::Hex(0xffff00);
    return true;
  }
  for (auto& [name, rgb] : kNames)
    if (name == n) {
      out = Color::Hex(rgb);
      return true;
    }
  return false;
}

std::vector<TextRun> ParseRichText(std::string_view text, const Color& defaultColor) {
  std::vector<TextRun> runs;
  std::vector<Tag> stack;
  Style base;
  base.color = defaultColor;
  auto current = [&]() -> const Style& { return stack.empty() ? base : stack.back().applied; };
  size_t i = 0, literalStart = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    size_t close = text.find('>', i + 1);
    size_t nextOpen = text.find('<', i + 1);
    // Another '<' before the next '>' means this one opens no tag: in "a < b <b>x</b>" the first
    // stays text and the scan goes on to find <b>.
    if (close == std::string_view::npos || (nextOpen != std::string_view::npos && nextOpen < close)) {
      ++i;  // a lone '<' is text
      continue;
    }
    Tag tag;
    std::string_view body = text.substr(i + 1, close - i - 1);
    bool understood = ParseTag(body, current(), tag);
    if (understood && tag.closing) {
      // Close the innermost open tag of that kind; a stray closer is text.
      auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Tag& t) { return t.kind == tag.kind; });
      if (it == stack.rend())
        understood = false;
      else {
        // The text before the tag has to be emitted while the old style is still on the stack.
        Emit(runs, text.substr(literalStart, i - literalStart), current());
        // Removes the matched tag and everything opened after it. In <b><i>x</b>y the </b> also
        // ends the italic, so y is plain, and a later </i> would be a stray closer.
        stack.erase(std::next(it).base(), stack.end());
      }
    } else if (understood) {
      Emit(runs, text.substr(literalStart, i - literalStart), current());
      stack.push_back(tag);
    }
    if (understood) {
      i = close + 1;
      literalStart = i;
    } else {
      // literalStart stays put, so the rejected tag goes out with the text around it.
      ++i;
    }
  }
  // Emits what follows the last understood tag, still in the style of any tag left open.
  Emit(runs, text.substr(literalStart), current());
  return runs;
}

std::string StripRichText(std::string_view text) {
  // The colour passed here is a placeholder; only the text of the runs is used.
  std::string out;
  for (const TextRun& r : ParseRichText(text, Color{})) out += r.text;
  return out;
}

}  // namespace zb
