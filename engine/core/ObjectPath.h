#pragma once
// The one grammar of object paths, for code (Transform::Find, Scene::Find)
// and data files (references and prefab overrides): names separated by '/',
// from a starting object ("Canvas/Menu/Start"). "" and "." name the start
// itself; an empty part ("a//b", "/a", "a/") makes the path invalid.

#include <optional>
#include <string_view>
#include <vector>

namespace zb {

class ObjectPath {
 public:
  /// The parts of `text`, or empty when the text is no valid path. The parts
  /// view `text`, which must outlive the result.
  static std::optional<ObjectPath> Parse(std::string_view text);

  /// The path names the starting object itself.
  bool IsSelf() const { return m_parts.empty(); }
  const std::vector<std::string_view>& Parts() const { return m_parts; }

  /// Follows the parts from `start` (skipping the first `from`), one
  /// `child(node, name)` per part; null as soon as a part is not found.
  template <typename Node, typename ChildFn>
  Node* Walk(Node* start, ChildFn&& child, size_t from = 0) const {
    Node* at = start;
    for (size_t i = from; at && i < m_parts.size(); ++i) at = child(*at, m_parts[i]);
    return at;
  }

 private:
  std::vector<std::string_view> m_parts;
};

}  // namespace zb
