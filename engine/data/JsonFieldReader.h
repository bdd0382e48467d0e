#pragma once
// Internal to engine/data: fills a component's designer fields from JSON by
// walking its Reflect() list. Included only by data .cpp files, so nlohmann
// stays out of every other translation unit.
//
// Value forms (see docs/data-format.md):
//   bool: true/false          int, enums: integer       float: any number
//   string: "text"            Vector2/Vector3: [x, y(, z)]
//   Quaternion: Euler degrees [x, y, z] or [x, y, z, w]
//   Color: [r, g, b(, a)] in 0..1, "#rrggbb" or "#rrggbbaa"
//   list: [elements...]       reference: null, "Path/To/Object", {"path": ".."}, {"id": ".."}

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Reflect.h"

namespace zb {

/// Where a reference field points, as written in the file.
struct RefTarget {
  enum class Kind { None, Path, Id } kind = Kind::None;
  std::string text;
};

/// One field value and the file scope it was written in (a prefab's own value
/// or an override from the scene that instantiates it).
struct FieldSource {
  const nlohmann::json* value = nullptr;
  int scope = 0;
};
using FieldSources = std::vector<std::pair<std::string, FieldSource>>;

/// Sets or replaces a field by name, keeping first-seen order.
void SetFieldSource(FieldSources& fields, const std::string& name, FieldSource src);

/// A reference read from a file, resolved once the whole tree exists.
struct PendingRef {
  RefBinding binding;
  RefTarget target;
  int scope = 0;
  std::string field;  ///< "Target", "Waypoints[2]"
};

class JsonFieldReader final : public FieldVisitor {
 public:
  explicit JsonFieldReader(const FieldSources& fields) : m_fields(fields), m_used(fields.size(), false) {}

  /// Reads every given field into `c` (through c.Reflect) and fails on the
  /// first bad value or on a field the component does not have.
  bool Read(Component& c);

  bool Failed() const { return m_failed; }
  const std::string& ErrorField() const { return m_errorField; }
  const std::string& ErrorMessage() const { return m_errorMessage; }
  /// Scope of the value at fault (the file that wrote it).
  int ErrorScope() const { return m_errorScope; }
  std::vector<PendingRef>& Refs() { return m_refs; }

  /// Parses a reference value; false with a message if the form is wrong.
  static bool ParseRef(const nlohmann::json& value, RefTarget& out, std::string& error);
  /// "a string", "a number", ... for messages.
  static std::string Describe(const nlohmann::json& value);

  void Field(std::string_view name, bool& v) override;
  void Field(std::string_view name, int& v) override;
  void Field(std::string_view name, float& v) override;
  void Field(std::string_view name, std::string& v) override;
  void Field(std::string_view name, Vector2& v) override;
  void Field(std::string_view name, Vector3& v) override;
  void Field(std::string_view name, Quaternion& v) override;
  void Field(std::string_view name, Color& v) override;
  void RefField(std::string_view name, RefBinding binding) override;
  void ListField(std::string_view name, ListBinding binding) override;
  using FieldVisitor::Field;

 private:
  /// The value to read for `name`, or null when the file does not set it.
  const nlohmann::json* Take(std::string_view name);
  void Fail(std::string message);
  bool ReadFloats(const nlohmann::json& j, float* out, size_t minCount, size_t maxCount, size_t& count);

  const FieldSources& m_fields;
  std::vector<bool> m_used;
  std::vector<PendingRef> m_refs;

  // Inside a list: the element being visited (the visitor is handed "[i]").
  const nlohmann::json* m_element = nullptr;
  std::string m_path;  ///< field path of the value being read, for messages
  int m_scope = 0;

  bool m_failed = false;
  std::string m_errorField, m_errorMessage;
  int m_errorScope = 0;
};

}  // namespace zb
