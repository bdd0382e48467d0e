#pragma once
// The value model carried by every message: properties, instantiation data,
// RPC arguments, event contents and state-stream entries. Shared by the game
// client and the room server; no engine types here (the facade converts).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zb::net {

struct Vec3 {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  bool operator==(const Vec3&) const = default;
};

/// Rotation as x, y, z, w (w is the real part).
struct Quat {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  float W = 1.0f;
  bool operator==(const Quat&) const = default;
};

/// Wire tag of each kind of value; the numbers are part of the protocol.
enum class ValueType : uint8_t {
  Null = 0,
  Int = 1,    ///< int32
  Float = 2,  ///< IEEE-754 binary32
  Bool = 3,
  Byte = 4,    ///< uint8
  String = 5,  ///< UTF-8
  Vec3 = 6,
  Quat = 7,
  ByteArray = 8,
  IntArray = 9,
  FloatArray = 10,
  StringArray = 11,
  ObjectArray = 12,  ///< array of values of any kind
  Hashtable = 13,    ///< int32 or string keys, insertion order kept
};
inline constexpr uint8_t kValueTypeCount = 14;

class Value;
struct HashEntry;

using ByteArray = std::vector<uint8_t>;
using IntArray = std::vector<int32_t>;
using FloatArray = std::vector<float>;
using StringArray = std::vector<std::string>;
using ObjectArray = std::vector<Value>;
using HashKey = std::variant<int32_t, std::string>;

/// A small ordered map: property tables are short (a handful of keys), so a
/// vector with linear look-up beats a tree or hash map and keeps the order in
/// which keys were added, which is also the order they travel in.
class Hashtable {
 public:
  std::vector<HashEntry> Entries;

  const Value* Find(std::string_view key) const;
  const Value* Find(const char* key) const { return Find(std::string_view(key)); }
  const Value* Find(int32_t key) const;
  const Value* Find(const HashKey& key) const;
  Value* FindMutable(const HashKey& key);
  /// Adds the key at the end, or replaces the value of an existing key in place.
  void Set(HashKey key, Value value);
  bool Erase(const HashKey& key);
  std::size_t Size() const;
  bool Empty() const;
  bool operator==(const Hashtable& other) const;
};

class Value {
 public:
  using Storage = std::variant<std::monostate, int32_t, float, bool, uint8_t, std::string, Vec3, Quat, ByteArray,
                               IntArray, FloatArray, StringArray, ObjectArray, Hashtable>;

  // Defined below, once HashEntry is complete.
  Value() = default;
  Value(int32_t v);
  Value(float v);
  Value(bool v);
  Value(uint8_t v);
  Value(std::string v);
  Value(std::string_view v);
  Value(const char* v);
  Value(Vec3 v);
  Value(Quat v);
  Value(ByteArray v);
  Value(IntArray v);
  Value(FloatArray v);
  Value(StringArray v);
  Value(ObjectArray v);
  Value(Hashtable v);

  /// The alternatives are declared in ValueType order, so the index is the tag.
  ValueType Type() const { return static_cast<ValueType>(m_data.index()); }
  bool IsNull() const { return m_data.index() == 0; }

  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(m_data);
  }
  template <class T>
  const T* TryGet() const {
    return std::get_if<T>(&m_data);
  }
  template <class T>
  T* TryGet() {
    return std::get_if<T>(&m_data);
  }

  const Storage& Data() const { return m_data; }
  Storage& Data() { return m_data; }

  bool operator==(const Value& other) const;

 private:
  Storage m_data;
};

struct HashEntry {
  HashKey Key;
  Value Val;
  bool operator==(const HashEntry&) const = default;
};

inline Value::Value(int32_t v) : m_data(v) {}
inline Value::Value(float v) : m_data(v) {}
inline Value::Value(bool v) : m_data(v) {}
inline Value::Value(uint8_t v) : m_data(v) {}
inline Value::Value(std::string v) : m_data(std::move(v)) {}
inline Value::Value(std::string_view v) : m_data(std::string(v)) {}
inline Value::Value(const char* v) : m_data(std::string(v)) {}
inline Value::Value(Vec3 v) : m_data(v) {}
inline Value::Value(Quat v) : m_data(v) {}
inline Value::Value(ByteArray v) : m_data(std::move(v)) {}
inline Value::Value(IntArray v) : m_data(std::move(v)) {}
inline Value::Value(FloatArray v) : m_data(std::move(v)) {}
inline Value::Value(StringArray v) : m_data(std::move(v)) {}
inline Value::Value(ObjectArray v) : m_data(std::move(v)) {}
inline Value::Value(Hashtable v) : m_data(std::move(v)) {}

inline bool Value::operator==(const Value& other) const { return m_data == other.m_data; }
inline std::size_t Hashtable::Size() const { return Entries.size(); }
inline bool Hashtable::Empty() const { return Entries.empty(); }

const char* ValueTypeName(ValueType type);

}  // namespace zb::net
