#pragma once
// Position, rotation and scale of a game object, with a parent and children.
// World values are computed through the parent chain on demand.

#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace zb {

class Transform final : public Component {
  ZB_COMPONENT(Transform)

 public:
  Transform* parent() const { return m_parent; }
  /// Re-parents; with worldPositionStays the world pose is kept, else the
  /// local values are kept. A parent inside this transform's own subtree is
  /// refused (returns false).
  bool SetParent(Transform* newParent, bool worldPositionStays = true);
  int ChildCount() const { return static_cast<int>(m_children.size()); }
  Transform* GetChild(int i) const;
  const std::vector<Transform*>& Children() const { return m_children; }
  /// Child by name, or a path of names "Body/Head/Eyes" (engine/core/ObjectPath.h).
  Transform* Find(std::string_view path) const;
  /// The first direct child with this name, or null.
  Transform* FindChild(std::string_view name) const;
  /// The first descendant with this name, depth first, or null.
  Transform* FindDeep(std::string_view name) const;
  Transform* root();
  bool IsChildOf(const Transform* other) const;
  int SiblingIndex() const;
  void SetSiblingIndex(int index);

  Vector3 localPosition() const { return m_localPosition; }
  Quaternion localRotation() const { return m_localRotation; }
  Vector3 localScale() const { return m_localScale; }
  Vector3 localEulerAngles() const { return m_localRotation.EulerAngles(); }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  /// World scale, ignoring any skew a rotated parent introduces.
  Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  void SetPositionAndRotation(const Vector3& p, const Quaternion& q);
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }

  Vector3 forward() const { return rotation() * Vector3::Forward(); }
  Vector3 right() const { return rotation() * Vector3::Right(); }
  Vector3 up() const { return rotation() * Vector3::Up(); }

  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 InverseTransformPoint(const Vector3& world) const;
  Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
  Vector3 InverseTransformDirection(const Vector3& world) const { return rotation().Inverse() * world; }
  Matrix4 LocalToWorldMatrix() const;
  Matrix4 WorldToLocalMatrix() const { return LocalToWorldMatrix().Inverse(); }

  void Translate(const Vector3& worldDelta) { SetPosition(position() + worldDelta); }
  void Rotate(const Vector3& eulerLocal) { SetLocalRotation(m_localRotation * Quaternion::Euler(eulerLocal)); }
  void LookAt(const Vector3& worldTarget, const Vector3& up = Vector3::Up());

  /// Bumped by every change to this transform or to any ancestor's pose;
  /// lets physics tell "a script moved me" from "I moved myself".
  uint64_t Version() const;
  /// Moves the local pose without counting as a change (Version stays): for
  /// drawing a body between two simulation steps and putting it back after
  /// the frame is drawn. Nothing else should use it.
  void SetLocalPoseUntracked(const Vector3& p, const Quaternion& q) {
    m_localPosition = p;
    m_localRotation = q;
  }

  /// Told once when the world pose of a watched transform may have changed
  /// (its own change, a parent's, a re-parenting); not again until the
  /// watcher calls RearmWatch. Lets a system keep in step with what moved
  /// without visiting what did not.
  class Watcher {
   public:
    virtual void OnTransformMoved(Transform& t) = 0;

   protected:
    ~Watcher() = default;
  };
  /// One watcher per transform, counted: every Watch needs an Unwatch.
  void Watch(Watcher* watcher);
  void Unwatch();
  void RearmWatch() { m_watchFired = false; }

  void Reflect(FieldVisitor& v) override;

 private:
  friend class GameObject;
  friend class World;
  void Touch() {
    ++m_version;
    if (m_watchedBelow) NotifyMoved();
  }
  void DetachFromParent();
  void NotifyMoved();
  void AddWatchedBelow(int64_t delta);

  Transform* m_parent = nullptr;
  std::vector<Transform*> m_children;
  Vector3 m_localPosition;
  Quaternion m_localRotation;
  Vector3 m_localScale = Vector3::One();
  uint64_t m_version = 1;
  Watcher* m_watcher = nullptr;
  uint32_t m_watchRefs = 0;
  bool m_watchFired = false;
  uint32_t m_watchedBelow = 0;  ///< watched transforms in this subtree, this one included
};

}  // namespace zb
