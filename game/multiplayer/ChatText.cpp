#include "game/multiplayer/ChatText.h"

#include <algorithm>

#include "engine/render/FontChain.h"
#include "engine/render/RichText.h"
#include "engine/text/TextShaper.h"

namespace zb::game {
namespace {

size_t CodePointBytes(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

/// Bytes of a rich-text tag starting at `s[i]`, 0 when none starts there.
size_t TagBytes(std::string_view s, size_t i) {
  if (s[i] != '<') return 0;
  const size_t e = s.find('>', i);
  return e == std::string_view::npos ? 0 : e - i + 1;
}

/// Bytes of the longest start of `word` from `p` that fits in `room` after
/// `line` (at least one code point, so a line always moves on). Tags go with
/// the code point after them.
size_t FittingBytes(std::string_view word, size_t p, const std::string& line, float room, const ChatMeasure& width) {
  size_t bytes = 0, best = 0;
  while (p + bytes < word.size()) {
    if (size_t t = TagBytes(word, p + bytes)) {
      bytes += t;
      continue;
    }
    bytes += CodePointBytes(word, p + bytes);
    if (best > 0 && width(line + std::string(word.substr(p, bytes))) > room) break;
    best = bytes;
  }
  // Closing tags right after the cut stay with the piece they close.
  while (p + best < word.size() && word[p + best] == '<' && p + best + 1 < word.size() && word[p + best + 1] == '/')
    if (size_t t = TagBytes(word, p + best))
      best += t;
    else
      break;
  return best;
}

}  // namespace

size_t ChatColumns(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t t = TagBytes(text, i)) {
      i += t;
      continue;
    }
    i += CodePointBytes(text, i);
    ++n;
  }
  return n;
}

float ChatTextWidth(std::string_view text, float size) {
  if (text.empty() || size <= 0) return 0;
  // Without any face nothing draws; half a line per code point keeps lines short.
  if (!EnsureFontChain()) return static_cast<float>(ChatColumns(text)) * size * 0.5f;
  float w = 0;
  for (const TextRun& run : ParseRichText(text, Color{1, 1, 1, 1})) {
    const float runSize = run.size > 0 ? run.size : size * run.sizeScale;
    w += TextShaper::Measure(TextShaper::Drawable(run.text), runSize, run.bold);
  }
  return w;
}

ChatMeasure ChatMeasureAt(float size) {
  return [size](std::string_view t) { return ChatTextWidth(t, size); };
}

std::vector<std::string> WrapChatText(std::string_view text, float maxWidth, const ChatMeasure& width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t e = i;
    while (e < text.size() && text[e] != ' ') e += TagBytes(text, e) ? TagBytes(text, e) : 1;
    e = std::min(e, text.size());
    std::string_view word = text.substr(i, e - i);
    i = e;
    if (word.empty()) break;
    if (!line.empty() && width(line + ' ' + std::string(word)) <= maxWidth) {
      line += ' ';
      line += word;
      continue;
    }
    size_t p = 0;
    if (!line.empty() && width(word) > maxWidth) {
      // A word wider than a line starts on the line that has room.
      const std::string start = line + ' ';
      if (width(start + std::string(word.substr(0, CodePointBytes(word, 0)))) <= maxWidth) {
        p = FittingBytes(word, 0, start, maxWidth, width);
        line = start + std::string(word.substr(0, p));
      }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // Then it fills whole lines.
    while (p < word.size() && width(word.substr(p)) > maxWidth) {
      const size_t bytes = FittingBytes(word, p, std::string(), maxWidth, width);
      lines.emplace_back(word.substr(p, bytes));
      p += bytes;
    }
    line = std::string(word.substr(p));
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> CutChatLines(std::vector<std::string> lines, size_t maxLines, float maxWidth,
                                      const ChatMeasure& width) {
  if (lines.size() <= maxLines || maxLines == 0) return lines;
  lines.resize(maxLines);
  std::string& last = lines.back();
  const std::string ellipsis = "\xE2\x80\xA6";  // …
  while (!last.empty() && width(last + ellipsis) > maxWidth) {
    size_t cut = last.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
    last.resize(cut);
    // Never half a tag: it would show as typed.
    if (size_t open = last.rfind('<'); open != std::string::npos && last.find('>', open) == std::string::npos)
      last.resize(open);
  }
  last += ellipsis;
  return lines;
}

}  // namespace zb::game
