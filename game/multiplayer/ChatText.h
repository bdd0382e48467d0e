#pragma once
// Breaking chat texts into short lines: for the chat log and the bubbles
// over the cats, which must not run past their panel or the screen. Lines
// are measured as they will be drawn (the shaper's advances at the text's
// size; tags take no room, bold runs measure bold), so a line of wide
// letters breaks sooner than one of narrow ones.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zb::game {

/// The drawn width of a piece of chat text (rich-text tags included).
using ChatMeasure = std::function<float(std::string_view)>;

/// Code points of `text`, rich-text tags ("<color=red>", "</color>") not counted.
size_t ChatColumns(std::string_view text);
/// The width of `text` drawn at `size` (a line's height, as labels and world
/// text size their fonts), in the same units as `size`.
float ChatTextWidth(std::string_view text, float size);
/// ChatTextWidth at `size`.
ChatMeasure ChatMeasureAt(float size);

/// `text` in lines no wider than `maxWidth`: broken at spaces where it can,
/// inside a word wider than a line (between code points, never inside a tag).
std::vector<std::string> WrapChatText(std::string_view text, float maxWidth, const ChatMeasure& width);
/// The first `maxLines` of `lines`; when some are left out, the last one
/// kept ends in "…" (shortened to leave it room within `maxWidth`).
std::vector<std::string> CutChatLines(std::vector<std::string> lines, size_t maxLines, float maxWidth,
                                      const ChatMeasure& width);

}  // namespace zb::game
