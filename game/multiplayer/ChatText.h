#pragma once
// Breaking chat texts into short lines: for the chat log and the bubbles
// over the cats, which must not run past their panel or the screen.

#include <string>
#include <string_view>
#include <vector>

namespace zb::game {

/// Code points of `text`, rich-text tags ("<color=red>", "</color>") not counted.
size_t ChatColumns(std::string_view text);
/// `text` in lines of at most `columns` code points (tags take no room):
/// broken at spaces where it can, inside a word longer than a line.
std::vector<std::string> WrapChatText(std::string_view text, size_t columns);
/// The first `maxLines` of `lines`; when some are left out, the last one
/// kept ends in "…" (shortened to leave it room).
std::vector<std::string> CutChatLines(std::vector<std::string> lines, size_t maxLines, size_t columns);

}  // namespace zb::game
