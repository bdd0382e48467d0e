#pragma once
// One state update of a view: written by the owner, read by the copies, in
// the same order.

#include <cstddef>
#include <vector>

#include "engine/core/Math.h"
#include "net/protocol/Value.h"

namespace zb::net {

class NetworkStream {
 public:
  explicit NetworkStream(bool writing) : m_writing(writing) {}
  NetworkStream(std::vector<Value> values) : m_writing(false), m_values(std::move(values)) {}

  bool IsWriting() const { return m_writing; }
  bool IsReading() const { return !m_writing; }

  void SendNext(Value v) { m_values.push_back(std::move(v)); }
  void SendNext(const Vector3& v) { m_values.emplace_back(Vec3{v.x, v.y, v.z}); }
  void SendNext(const Quaternion& q) { m_values.emplace_back(Quat{q.x, q.y, q.z, q.w}); }

  /// Next value; a null value when the update has no more (a short or
  /// malformed update from a peer must not crash the reader).
  const Value& ReceiveNext();
  /// Typed reads with the fallback used when the value is missing or of another type.
  Vector3 ReceiveVector3(const Vector3& fallback = {});
  Quaternion ReceiveQuaternion(const Quaternion& fallback = Quaternion::Identity());
  float ReceiveFloat(float fallback = 0);
  int ReceiveInt(int fallback = 0);
  bool ReceiveBool(bool fallback = false);

  size_t Count() const { return m_values.size(); }
  size_t Remaining() const { return m_values.size() - m_read; }
  const std::vector<Value>& Values() const { return m_values; }
  std::vector<Value> TakeValues() { return std::move(m_values); }

 private:
  bool m_writing;
  std::vector<Value> m_values;
  size_t m_read = 0;
};

}  // namespace zb::net
