#pragma once
// Writes a component's designer fields as the JSON a scene file would hold
// for them (docs/data-format.md), for inspectors, debug dumps and tools.
// Reference fields are left out: a reference is written as a path or id by
// whoever authored the file, and a live handle does not know either.

#include <string>

namespace zb {

class Component;

class ComponentJson {
 public:
  /// {"type": "Mover", "Speed": 3, ...}; `indent` < 0 writes one line.
  static std::string Write(Component& c, int indent = -1);
};

}  // namespace zb
