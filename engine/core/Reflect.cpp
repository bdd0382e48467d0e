/*
 * Turns text into typed call arguments and guards calls made by name. ParseCallArg reads a text as
 * the kind a parameter wants, while MethodBinding::Call checks count and kinds through CallArgFits
 * before invoking, because the bound function unpacks values with std::get, which throws on a
 * mismatch.
 */
#include "engine/core/Reflect.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zb {

const char* ArgKindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Bool: return "true or false";
    case ArgKind::Int: return "an integer";
    case ArgKind::Float: return "a number";
    case ArgKind::String: return "a text";
    case ArgKind::Vector3: return "a 3-vector";
    case ArgKind::Quaternion: return "a rotation";
  }
  return "?";
}

std::optional<CallArg> ParseCallArg(ArgKind kind, std::string_view text) {
  // Copied because strtoll and strtof need a terminated string, which a view does not promise.
  const std::string s(text);
  switch (kind) {
    case ArgKind::String: return CallArg{s};
    case ArgKind::Bool:
      if (s == "true" || s == "1") return CallArg{true};
      if (s == "false" || s == "0") return CallArg{false};
      return std::nullopt;
    case ArgKind::Int: {
      // Empty text would leave end at the terminator and pass as 0.
      if (s.empty()) return std::nullopt;
      char* end = nullptr;
      // strtoll sets errno on overflow but never clears it, so a stale error would refuse a good
      // number.
      errno = 0;
      const long long v = std::strtoll(s.c_str(), &end, 10);
      // "12x" stops at the x, and 3000000000 fits long long but not int32; both are refused.
      if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
      return CallArg{static_cast<int>(v)};
    }
    case ArgKind::Float: {
      if (s.empty()) return std::nullopt;
      char* end = nullptr;
      const float v = std::strtof(s.c_str(), &end);
      // strtof also accepts "inf" and "nan", and overflows "1e50" to infinity.
      if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
      return CallArg{v};
    }
    case ArgKind::Vector3:
    case ArgKind::Quaternion: return std::nullopt;
  }
  return std::nullopt;
}

bool CallArgFits(ArgKind kind, const CallArg& value) {
  switch (kind) {
    case ArgKind::Bool: return std::holds_alternative<bool>(value);
    case ArgKind::Int: return std::holds_alternative<int>(value);
    case ArgKind::Float: {
      const float* f = std::get_if<float>(&value);
      return f && std::isfinite(*f);
    }
    case ArgKind::String: return std::holds_alternative<std::string>(value);
    case ArgKind::Vector3: {
      const Vector3* v = std::get_if<Vector3>(&value);
      return v && Finite(*v);
    }
    case ArgKind::Quaternion: {
      const Quaternion* q = std::get_if<Quaternion>(&value);
      return q && Finite(*q);
    }
  }
  return false;
}

std::string MethodBinding::Signature() const {
  std::string s = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += ArgKindName(args[i]);
  }
  return s + ")";
}

bool MethodBinding::Call(Component* c, std::span<const CallArg> values, const CallInfo& info,
                         std::string* error) const {
  bool fits = values.size() == args.size();
  // Testing fits first keeps a wrong count from indexing past values.
  for (size_t i = 0; fits && i < args.size(); ++i) fits = CallArgFits(args[i], values[i]);
  if (!fits) {
    if (error) *error = name + " takes " + Signature();
    return false;
  }
  invoke(c, values, info);
  return true;
}

}  // namespace zb
