/*
 * Keeps a tree of local poses and works out world values by walking up the parents on every read,
 * with nothing cached. Setters store a local value and then call Touch, which raises the version
 * and, if something below is watched, sends the news down. Each node counts the watched transforms
 * in its subtree, and every change of parent or watch state must carry that count up the chain.
 * Children are plain pointers; the scene owns the objects.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/ObjectPath.h"

namespace zb {

Transform* Transform::GetChild(int i) const {
  if (i < 0 || i >= ChildCount()) return nullptr;
  return m_children[static_cast<size_t>(i)];
}

// The walk starts at this transform, so it counts as its own child; SetParent relies on that to
// refuse itself as a parent.
bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->m_parent)
    if (t == other) return true;
  return false;
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->m_parent) t = t->m_parent;
  return t;
}

int Transform::SiblingIndex() const {
  if (!m_parent) return 0;
  auto& c = m_parent->m_children;
  return static_cast<int>(std::find(c.begin(), c.end(), this) - c.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!m_parent) return;
  auto& c = m_parent->m_children;
  // The index applies to the list after removal: in A, B, C, moving A to 1 gives B, A, C, and
  // moving it to 5 clamps to 2, the end.
  c.erase(std::find(c.begin(), c.end(), this));
  index = std::clamp(index, 0, static_cast<int>(c.size()));
  c.insert(c.begin() + index, this);
}

void Transform::DetachFromParent() {
  if (!m_parent) return;
  auto& c = m_parent->m_children;
  c.erase(std::remove(c.begin(), c.end(), this), c.end());
  // The old ancestors lose this subtree's count while the parent link still leads to them.
  // SetParent adds it to the new chain.
  if (m_watchedBelow) m_parent->AddWatchedBelow(-int64_t(m_watchedBelow));
  m_parent = nullptr;
}

void Transform::AddWatchedBelow(int64_t delta) {
  for (Transform* t = this; t; t = t->m_parent) t->m_watchedBelow = uint32_t(int64_t(t->m_watchedBelow) + delta);
}

void Transform::Watch(Watcher* watcher) {
  // Only the first call stores its watcher; later ones just add to the count, whatever watcher
  // they pass.
  if (m_watchRefs++ > 0) return;
  m_watcher = watcher;
  m_watchFired = false;
  AddWatchedBelow(1);
}

void Transform::Unwatch() {
  if (m_watchRefs == 0 || --m_watchRefs > 0) return;
  m_watcher = nullptr;
  AddWatchedBelow(-1);
}

// A transform that has already fired stays quiet, but the walk still goes down, since watched
// descendants may have been rearmed.
void Transform::NotifyMoved() {
  if (m_watcher && !m_watchFired) {
    m_watchFired = true;
    m_watcher->OnTransformMoved(*this);
  }
  // Only subtrees that hold a watched transform are entered.
  for (Transform* c : m_children)
    if (c->m_watchedBelow) c->NotifyMoved();
}

bool Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == m_parent) return true;
  if (newParent && newParent->IsChildOf(this)) return false;
  // The world pose is read before the detach, because afterwards the old parent no longer takes
  // part in it.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  DetachFromParent();
  m_parent = newParent;
  if (newParent) newParent->m_children.push_back(this);
  if (newParent && m_watchedBelow) newParent->AddWatchedBelow(int64_t(m_watchedBelow));
  if (worldPositionStays) {
    SetPositionAndRotation(wp, wr);
    Vector3 ps = m_parent ? m_parent->lossyScale() : Vector3::One();
    auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
    // World scale 2 under a parent of scale 4 gives local 0.5. On an axis where the parent's scale
    // is zero the world value is kept as it is.
    m_localScale = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
  }
  Touch();
  if (gameObject()) gameObject()->OnParentChanged();
  return true;
}

Transform* Transform::Find(std::string_view path) const {
  const std::optional<ObjectPath> p = ObjectPath::Parse(path);
  if (!p || p->IsSelf()) return nullptr;
  return p->Walk(const_cast<Transform*>(this), [](Transform& t, std::string_view name) { return t.FindChild(name); });
}

Transform* Transform::FindChild(std::string_view name) const {
  for (Transform* c : m_children)
    if (c->gameObject() && c->gameObject()->name == name) return c;
  return nullptr;
}

// A child's whole subtree is searched before its next sibling, so a deep match under the first
// child beats a direct second child.
Transform* Transform::FindDeep(std::string_view name) const {
  for (Transform* c : m_children) {
    if (c->gameObject() && c->gameObject()->name == name) return c;
    if (Transform* t = c->FindDeep(name)) return t;
  }
  return nullptr;
}

void Transform::SetLocalPosition(const Vector3& p) {
  m_localPosition = p;
  Touch();
}
void Transform::SetLocalRotation(const Quaternion& q) {
  m_localRotation = q.Normalized();
  Touch();
}
void Transform::SetLocalScale(const Vector3& s) {
  m_localScale = s;
  Touch();
}

Vector3 Transform::position() const {
  if (!m_parent) return m_localPosition;
  return m_parent->TransformPoint(m_localPosition);
}

Quaternion Transform::rotation() const {
  if (!m_parent) return m_localRotation;
  return m_parent->rotation() * m_localRotation;
}

Vector3 Transform::lossyScale() const {
  if (!m_parent) return m_localScale;
  return Vector3::Scale(m_parent->lossyScale(), m_localScale);
}

void Transform::SetPosition(const Vector3& p) {
  m_localPosition = m_parent ? m_parent->InverseTransformPoint(p) : p;
  Touch();
}

void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent times local, so the parent's inverse goes on the left. Normalizing
  // keeps rounding errors from building up over repeated sets.
  m_localRotation = (m_parent ? m_parent->rotation().Inverse() * q : q).Normalized();
  Touch();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
  SetPosition(p);
  SetRotation(q);
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  // Scale, then rotate, then move: at position 1 with scale 2 and no rotation, local x 1 becomes
  // 3. InverseTransformPoint undoes the steps in reverse, (3 - 1) / 2 = 1.
  Vector3 p = rotation() * Vector3::Scale(lossyScale(), local) + position();
  return p;
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  Vector3 d = rotation().Inverse() * (world - position());
  Vector3 s = lossyScale();
  // An axis scaled to zero has no inverse; it yields 0 instead of infinity.
  auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
  return {safeDiv(d.x, s.x), safeDiv(d.y, s.y), safeDiv(d.z, s.z)};
}

Matrix4 Transform::LocalToWorldMatrix() const {
  Matrix4 local = Matrix4::TRS(m_localPosition, m_localRotation, m_localScale);
  // Multiplying whole matrices keeps the skew that lossyScale leaves out, so the two can differ
  // under a rotated, unevenly scaled parent.
  return m_parent ? m_parent->LocalToWorldMatrix() * local : local;
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& up) {
  Vector3 dir = worldTarget - position();
  // Closer than about 1e-6 units there is no usable direction, so the rotation stays as it was.
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, up));
}

uint64_t Transform::Version() const {
  uint64_t v = 0;
  // Each version only grows, so while the chain of parents stays the same, a change in any link
  // changes the sum.
  for (const Transform* t = this; t; t = t->m_parent) v += t->m_version;
  return v;
}

void Transform::Reflect(FieldVisitor& v) {
  v.Field("Position", m_localPosition);
  Vector3 euler = m_localRotation.EulerAngles();
  Vector3 before = euler;
  v.Field("Rotation", euler);
  // Written back only if the visitor changed the angles; a round trip through Euler angles on
  // every visit would make the rotation drift.
  if (!(euler == before)) m_localRotation = Quaternion::Euler(euler);
  v.Field("Scale", m_localScale);
  Touch();
}

}  // namespace zb
