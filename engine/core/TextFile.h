#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zb {

/// Reads a whole text file that a person wrote (scripts, tables): refuses
/// what is not a regular file (a directory opens fine and reads as empty) and
/// files over `maxBytes`, and drops a leading UTF-8 byte-order mark, which
/// editors on some systems put in front. On failure returns nothing and sets
/// `error` to a reason without the path.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& error);

/// `text` without a leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace zb
