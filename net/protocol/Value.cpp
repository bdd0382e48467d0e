/*
 * Implements a hashtable as a plain list of entries searched from the front, so lookups take
 * linear time and insertion order is kept. Set and Erase compare whole keys, and Set keeps a key
 * from being added twice.
 */
#include "net/protocol/Value.h"

namespace zb::net {

namespace {
// get_if gives null when the key holds another type, so the string "1" never matches the integer
// 1.
bool KeyEquals(const HashKey& key, std::string_view s) {
  const auto* k = std::get_if<std::string>(&key);
  return k && *k == s;
}
bool KeyEquals(const HashKey& key, int32_t i) {
  const auto* k = std::get_if<int32_t>(&key);
  return k && *k == i;
}
}  // namespace

// The result points into Entries; don't hold it across a Set or Erase, which may move or remove
// the entry.
const Value* Hashtable::Find(std::string_view key) const {
  for (const auto& e : Entries)
    if (KeyEquals(e.Key, key)) return &e.Val;
  return nullptr;
}

const Value* Hashtable::Find(int32_t key) const {
  for (const auto& e : Entries)
    if (KeyEquals(e.Key, key)) return &e.Val;
  return nullptr;
}

const Value* Hashtable::Find(const HashKey& key) const {
  for (const auto& e : Entries)
    if (e.Key == key) return &e.Val;
  return nullptr;
}

Value* Hashtable::FindMutable(const HashKey& key) {
  for (auto& e : Entries)
    if (e.Key == key) return &e.Val;
  return nullptr;
}

// An existing key keeps its position and only its value changes. A null value is stored like any
// other; removal takes Erase.
void Hashtable::Set(HashKey key, Value value) {
  if (Value* existing = FindMutable(key)) {
    *existing = std::move(value);
    return;
  }
  Entries.push_back(HashEntry{std::move(key), std::move(value)});
}

bool Hashtable::Erase(const HashKey& key) {
  for (auto it = Entries.begin(); it != Entries.end(); ++it) {
    if (it->Key == key) {
      Entries.erase(it);
      return true;
    }
  }
  return false;
}

// Order counts: the same pairs added in a different order compare unequal.
bool Hashtable::operator==(const Hashtable& other) const { return Entries == other.Entries; }

const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Null: return "null";
    case ValueType::Int: return "int";
    case ValueType::Float: return "float";
    case ValueType::Bool: return "bool";
    case ValueType::Byte: return "byte";
    case ValueType::String: return "string";
    case ValueType::Vec3: return "vec3";
    case ValueType::Quat: return "quat";
    case ValueType::ByteArray: return "byte[]";
    case ValueType::IntArray: return "int[]";
    case ValueType::FloatArray: return "float[]";
    case ValueType::StringArray: return "string[]";
    case ValueType::ObjectArray: return "object[]";
    case ValueType::Hashtable: return "hashtable";
  }
  return "?";
}

}  // namespace zb::net
