/*
 * Fills a component from JSON by having its Reflect() call back into the visitor methods. Each one
 * asks Take() for the value of that name, checks its form and range, and then assigns it, so a
 * field the file does not set keeps its current value. The first failure sticks: Take() returns
 * null from then on and the rest of the walk reads nothing. References are queued with their path
 * and scope for later resolving. The used flags and failure state are not reset, so a reader
 * serves one Read().
 */
#include "engine/data/JsonFieldReader.h"

#include <cmath>
#include <limits>

#include "engine/core/Hex.h"

namespace zb {

using nlohmann::json;

// A replaced field keeps its place in the list but takes the new scope along with the new value,
// so an error in an override is blamed on the scope that wrote it.
void SetFieldSource(FieldSources& fields, const std::string& name, FieldSource src) {
  for (auto& [k, v] : fields)
    if (k == name) {
      v = src;
      return;
    }
  fields.emplace_back(name, src);
}

std::string JsonFieldReader::Describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number with a fraction";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "an unusable value";
  }
}

bool JsonFieldReader::ParseRef(const json& v, RefTarget& out, std::string& error) {
  // Cleared first, so null succeeds with Kind::None and no text.
  out = {};
  if (v.is_null()) return true;
  if (v.is_string()) {
    out.kind = RefTarget::Kind::Path;
    out.text = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.contains("path") && v["path"].is_string()) {
    out.kind = RefTarget::Kind::Path;
    out.text = v["path"].get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.contains("id") && v["id"].is_string()) {
    out.kind = RefTarget::Kind::Id;
    out.text = v["id"].get<std::string>();
  } else {
    error = "expected a reference (null, \"Path/To/Object\", {\"path\": ...} or {\"id\": ...}), got " + Describe(v);
    return false;
  }
  // An empty string is an error and not another way to write "no reference"; null is the form for
  // that.
  if (out.text.empty()) {
    error = out.kind == RefTarget::Kind::Id ? "empty id in reference" : "empty path in reference";
    return false;
  }
  return true;
}

bool JsonFieldReader::Read(Component& c) {
  c.Reflect(*this);
  if (m_failed) return false;
  // Take() marks what the walk asked for, so an entry still unmarked has no matching field in the
  // component. The first one in list order is reported.
  for (size_t i = 0; i < m_fields.size(); ++i)
    if (!m_used[i]) {
      // Fail() copies the path and scope from these members, so they must name the leftover field
      // before the call.
      m_path = m_fields[i].first;
      m_scope = m_fields[i].second.scope;
      Fail("unknown field (" + std::string(c.TypeName()) + " has no designer field of that name)");
      return false;
    }
  return true;
}

const json* JsonFieldReader::Take(std::string_view name) {
  if (m_failed) return nullptr;
  if (m_element) {
    // Inside a list element the name is "[i]"; the value is the element.
    const json* e = m_element;
    // Clearing it tells ListField() that the element was read.
    m_element = nullptr;
    return e;
  }
  // Skipping used entries means each value is handed out once, even if Reflect() names a field
  // twice.
  for (size_t i = 0; i < m_fields.size(); ++i)
    if (!m_used[i] && m_fields[i].first == name) {
      m_used[i] = true;
      m_path = m_fields[i].first;
      m_scope = m_fields[i].second.scope;
      return m_fields[i].second.value;
    }
  return nullptr;
}

void JsonFieldReader::Fail(std::string message) {
  // Keeps the first error, with the path and scope that belong to it.
  if (m_failed) return;
  m_failed = true;
  m_errorField = m_path;
  m_errorMessage = std::move(message);
  m_errorScope = m_scope;
}

void JsonFieldReader::Field(std::string_view name, bool& v) {
  const json* j = Take(name);
  if (!j) return;
  if (!j->is_boolean()) return Fail("expected true or false, got " + Describe(*j));
  v = j->get<bool>();
}

void JsonFieldReader::Field(std::string_view name, int& v) {
  const json* j = Take(name);
  if (!j) return;
  // Unsigned values are tested first because is_number_integer() accepts them too, and a huge one
  // would wrap in int64_t: 18446744073709551615 would turn into -1 and pass the range check below.
  if (j->is_number_unsigned()) {
    auto u = j->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return Fail("integer out of range");
    v = static_cast<int>(u);
    return;
  }
  if (!j->is_number_integer()) return Fail("expected an integer, got " + Describe(*j));
  auto i = j->get<int64_t>();
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return Fail("integer out of range");
  v = static_cast<int>(i);
}

void JsonFieldReader::Field(std::string_view name, float& v) {
  const json* j = Take(name);
  if (!j) return;
  if (!j->is_number()) return Fail("expected a number, got " + Describe(*j));
  double d = j->get<double>();
  // Checked while still a double, because converting a value beyond float's range, such as 1e39,
  // is undefined behaviour.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return Fail("number out of range");
  v = static_cast<float>(d);
}

void JsonFieldReader::Field(std::string_view name, std::string& v) {
  const json* j = Take(name);
  if (!j) return;
  if (!j->is_string()) return Fail("expected a string, got " + Describe(*j));
  v = j->get<std::string>();
}

// The caller's array must hold maxCount floats. On failure some of them may already be written and
// count is left alone, so callers read the array only after a true result.
bool JsonFieldReader::ReadFloats(const json& j, float* out, size_t minCount, size_t maxCount, size_t& count) {
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) return false;
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    double d = j[i].get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out[i] = static_cast<float>(d);
  }
  count = j.size();
  return true;
}

void JsonFieldReader::Field(std::string_view name, Vector2& v) {
  const json* j = Take(name);
  if (!j) return;
  float f[2];
  size_t n = 0;
  if (!ReadFloats(*j, f, 2, 2, n)) return Fail("expected [x, y], got " + Describe(*j));
  v = {f[0], f[1]};
}

void JsonFieldReader::Field(std::string_view name, Vector3& v) {
  const json* j = Take(name);
  if (!j) return;
  float f[3];
  size_t n = 0;
  if (!ReadFloats(*j, f, 3, 3, n)) return Fail("expected [x, y, z], got " + Describe(*j));
  v = {f[0], f[1], f[2]};
}

void JsonFieldReader::Field(std::string_view name, Quaternion& v) {
  const json* j = Take(name);
  if (!j) return;
  float f[4];
  size_t n = 0;
  if (!ReadFloats(*j, f, 3, 4, n))
    return Fail("expected Euler degrees [x, y, z] or a quaternion [x, y, z, w], got " + Describe(*j));
  // The element count picks the meaning: three numbers are Euler degrees, four are quaternion
  // components.
  if (n == 3) {
    v = Quaternion::Euler(f[0], f[1], f[2]);
    return;
  }
  float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
  // Refused before the division below, which scales to unit length: [0, 0, 0, 2] has length 2 and
  // becomes [0, 0, 0, 1].
  if (len < 1e-6f) return Fail("quaternion [x, y, z, w] must not be zero");
  v = Quaternion(f[0] / len, f[1] / len, f[2] / len, f[3] / len);
}

void JsonFieldReader::Field(std::string_view name, Color& v) {
  const json* j = Take(name);
  if (!j) return;
  if (j->is_string()) {
    const std::string& s = j->get_ref<const std::string&>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      // Alpha starts at 1 and stays there for the seven-character form, which has no fourth pair.
      float ch[4] = {0, 0, 0, 1};
      bool ok = true;
      // Each step takes one pair of digits after the '#'. In "#ff8000", i = 2 reads "80", which is
      // 8 * 16 + 0 = 128, and stores 128 / 255, about 0.502, in ch[1].
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
          ok = false;
        else
          ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (ok) {
        v = Color(ch[0], ch[1], ch[2], ch[3]);
        return;
      }
    }
    return Fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\", got \"" + s + "\"");
  }
  float f[4] = {1, 1, 1, 1};
  size_t n = 0;
  if (!ReadFloats(*j, f, 3, 4, n)) return Fail("expected a colour [r, g, b, a] or \"#rrggbb\", got " + Describe(*j));
  v = Color(f[0], f[1], f[2], n == 4 ? f[3] : 1.0f);
}

void JsonFieldReader::RefField(std::string_view name, RefBinding binding) {
  const json* j = Take(name);
  if (!j) return;
  PendingRef p;
  std::string error;
  if (!ParseRef(*j, p.target, error)) return Fail(error);
  p.binding = std::move(binding);
  p.scope = m_scope;
  // Inside a list m_path already carries the index, as in "Waypoints[2]".
  p.field = m_path;
  m_refs.push_back(std::move(p));
}

void JsonFieldReader::ListField(std::string_view name, ListBinding binding) {
  const json* j = Take(name);
  if (!j) return;
  if (!j->is_array()) return Fail("expected a list [...], got " + Describe(*j));
  // Bounded so a hostile or broken file cannot ask for gigabytes.
  constexpr size_t kMaxListLength = 1u << 20;
  if (j->size() > kMaxListLength) return Fail("list too long");
  // Sized before the loop so that each index has a slot to fill. If an element fails later, the
  // list keeps this new length.
  binding.resize(j->size());
  // Saved because each element overwrites m_path. A nested list starts from its own element's
  // path, giving names such as "Rows[1][0]".
  std::string base = m_path;
  for (size_t i = 0; i < j->size() && !m_failed; ++i) {
    m_path = base + "[" + std::to_string(i) + "]";
    m_element = &(*j)[i];
    binding.element(*this, i);
    if (m_element) {
      // The element visitor read nothing (an element type we cannot fill).
      m_element = nullptr;
      Fail("list element could not be read");
    }
  }
  // Restored so that an enclosing list, or a later message, does not see the last element's index.
  m_path = base;
}

}  // namespace zb
