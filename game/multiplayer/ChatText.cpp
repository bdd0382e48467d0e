#include "game/multiplayer/ChatText.h"

#include <algorithm>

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

std::vector<std::string> WrapChatText(std::string_view text, size_t columns) {
  if (columns == 0) columns = 1;
  std::vector<std::string> lines;
  std::string line;
  size_t lineCols = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t e = i;
    while (e < text.size() && text[e] != ' ') e += TagBytes(text, e) ? TagBytes(text, e) : 1;
    e = std::min(e, text.size());
    std::string_view word = text.substr(i, e - i);
    i = e;
    if (word.empty()) break;
    size_t wordCols = ChatColumns(word);
    if (lineCols > 0 && lineCols + 1 + wordCols <= columns) {
      line += ' ';
      line += word;
      lineCols += 1 + wordCols;
      continue;
    }
    // Bytes of the first `cols` code points of the word from `p`.
    auto take = [&word](size_t p, size_t cols) {
      size_t bytes = 0;
      while (p + bytes < word.size() && cols > 0) {
        if (size_t t = TagBytes(word, p + bytes)) {
          bytes += t;
          continue;
        }
        bytes += CodePointBytes(word, p + bytes);
        --cols;
      }
      return bytes;
    };
    size_t p = 0;
    if (wordCols > columns && lineCols > 0 && lineCols + 1 < columns) {
      // A word longer than a line starts on the line that has room.
      const size_t cols = columns - lineCols - 1;
      const size_t bytes = take(0, cols);
      line += ' ';
      line += word.substr(0, bytes);
      p = bytes;
      wordCols -= cols;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    lineCols = 0;
    // Then it fills whole lines.
    while (wordCols > columns) {
      const size_t bytes = take(p, columns);
      lines.emplace_back(word.substr(p, bytes));
      p += bytes;
      wordCols -= columns;
    }
    line = std::string(word.substr(p));
    lineCols = wordCols;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> CutChatLines(std::vector<std::string> lines, size_t maxLines, size_t columns) {
  if (lines.size() <= maxLines || maxLines == 0) return lines;
  lines.resize(maxLines);
  std::string& last = lines.back();
  while (!last.empty() && ChatColumns(last) + 1 > columns) {
    size_t cut = last.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
    last.resize(cut);
  }
  last += "\xE2\x80\xA6";  // …
  return lines;
}

}  // namespace zb::game
