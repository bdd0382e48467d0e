/*
 * Splits a path at each '/' into views of the caller's text.
 */
#include "engine/core/ObjectPath.h"

namespace zb {

std::optional<ObjectPath> ObjectPath::Parse(std::string_view text) {
  ObjectPath p;
  if (text.empty() || text == ".") return p;
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('/', start);
    const std::string_view part =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // For "a/", start becomes 2, the text's length, so substr yields an empty part.
    if (part.empty()) return std::nullopt;
    p.m_parts.push_back(part);
    if (slash == std::string_view::npos) return p;
    start = slash + 1;
  }
}

}  // namespace zb
