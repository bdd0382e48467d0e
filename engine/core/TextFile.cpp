/*
 * Reads at most one byte past the caller's limit into memory, so a huge file costs no more than
 * that to refuse. Each failure sets the reason and returns before any text is handed out.
 */
#include "engine/core/TextFile.h"

#include <fstream>
#include <system_error>

namespace zb {

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // substr stops at the end of the text, so input shorter than three bytes compares unequal and is
  // left alone.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    error = "no such file";
    return std::nullopt;
  }
  if (fs::is_directory(st)) {
    error = "is a directory, not a file";
    return std::nullopt;
  }
  if (!fs::is_regular_file(st)) {
    error = "is not a regular file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open";
    return std::nullopt;
  }
  std::string text;
  text.resize(maxBytes + 1);
  // With a limit of 10, an 11-byte file yields 11 bytes and is refused below. A shorter file ends
  // in eof and fail, which is normal here, so only bad() counts as an error.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    error = "read error";
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return std::nullopt;
  }
  std::string_view body = WithoutByteOrderMark(text);
  // The mark counted towards the limit above. The view points into text, so it must not be used
  // after this erase.
  if (body.size() != text.size()) text.erase(0, text.size() - body.size());
  return text;
}

}  // namespace zb
