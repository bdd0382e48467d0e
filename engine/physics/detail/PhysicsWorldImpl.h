#pragma once
// Internal to engine/physics: the Bullet side of PhysicsWorld. Never include
// this from a public header.

#include <btBulletDynamicsCommon.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RaycastHit.h"
#include "engine/physics/Rigidbody.h"

namespace zb {
class World;
}

namespace zb::detail {

struct Entry;
class PhysicsWorldImpl;

/// A registered collider.
struct ColliderRec {
  Collider* collider = nullptr;
  PhysicsWorldImpl* world = nullptr;  ///< the world it is registered with
  uint32_t id = 0;
  Entry* entry = nullptr;  ///< the simulated object it is part of
  bool dirty = true;       ///< its owner must be (re)resolved
  ColliderShape shape;     ///< as last built
  bool builtTrigger = false;

  Rigidbody* AttachedBody() const;
  int Layer() const;
};

/// A registered Rigidbody.
struct BodyRec {
  Rigidbody* rb = nullptr;
  PhysicsWorldImpl* world = nullptr;
  uint32_t id = 0;
  Entry* entry = nullptr;
  std::optional<Vector3> movePosition;
  std::optional<Quaternion> moveRotation;
};

enum class EntryKind { Static, Body, Trigger };

struct MeshData {
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
};

/// One Bullet collision object: a body (compound of its colliders), a static
/// collider or a trigger collider.
struct Entry {
  EntryKind kind = EntryKind::Static;
  uint32_t id = 0;  ///< creation order, for deterministic ordering
  std::unique_ptr<btCollisionObject> object;
  btRigidBody* body = nullptr;  ///< object as a rigid body (Body kind)
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> childShapes;
  std::vector<std::unique_ptr<MeshData>> meshes;
  std::vector<ColliderRec*> colliders;  ///< child order (compound index)
  BodyRec* bodyRec = nullptr;           ///< Body: its body; Trigger: the body it rides on, if any

  // What Bullet currently has.
  bool inWorld = false;
  bool needsRebuild = true;
  bool needsReadd = false;
  int layer = 0;
  bool detect = true;
  bool kinematic = false;
  float mass = 0;
  bool gravity = true;
  int constraints = 0;
  uint32_t layerUnion = 0;  ///< bits of every collider's own layer, for cast pre-filtering
  uint64_t version = 0;     ///< transform version last synced
  bool writeBack = false;   ///< kinematic moved by Move*: write the pose back after the step
  bool movedThisStep = false;
  bool poseDirty = true;    ///< a watched transform moved (or a Move* call) since the last sync of this entry
  bool fieldsDirty = true;  ///< a component setting or a layer changed since the last sync of this entry
  int idleSteps = 0;
  btVector3 preVelocity{0, 0, 0};
  btVector3 preAngular{0, 0, 0};

  bool IsDynamic() const { return kind == EntryKind::Body && !kinematic; }
  ColliderRec* ColliderAt(int index) const {
    if (colliders.empty()) return nullptr;
    if (kind == EntryKind::Body && index >= 0 && index < static_cast<int>(colliders.size()))
      return colliders[static_cast<size_t>(index)];
    return colliders.front();
  }
  /// Linear velocity of the material at a world point (zero for static).
  btVector3 VelocityAt(const btVector3& p, bool preStep) const;
};

class PhysicsWorldImpl final : public Transform::Watcher {
 public:
  PhysicsWorldImpl();
  ~PhysicsWorldImpl();

  /// A watched transform moved: its entries sync their pose at the next sync.
  void OnTransformMoved(Transform& t) override { m_moved.push_back(&t); }
  /// A collider's setting changed: its entry compares its fields at the next sync.
  void ColliderChanged(ColliderRec* rec);
  /// A body's setting changed; `detectChanged` also reaches the triggers it carries.
  void BodyChanged(BodyRec* rec, bool detectChanged);
  /// Some entry's flags were raised from outside a sync (Move* calls).
  void MarkPending() { m_pending = true; }

  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void AddBody(Rigidbody* rb);
  void RemoveBody(Rigidbody* rb);
  /// Drops every registration (the world is going away).
  void DetachAll();

  /// Applies every pending change from components and transforms to Bullet:
  /// the entries whose settings changed (setters mark them) compare those
  /// with what Bullet was given, and the entries whose watched transform (or
  /// a parent of it) moved sync their pose; the others cost a flag test.
  void Sync();
  void Step(float dt);
  /// Body calls: bring the body's entry up to date first.
  Entry* ReadyEntry(Rigidbody* rb);

  std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& dir, float maxDistance, uint32_t mask);
  std::optional<RaycastHit> SphereCast(const Vector3& origin, float radius, const Vector3& dir, float maxDistance,
                                       uint32_t mask);
  std::vector<Collider*> OverlapSphere(const Vector3& center, float radius, uint32_t mask);

  btDiscreteDynamicsWorld& Bullet() { return *m_world; }
  size_t EntryCount() const { return m_entries.size(); }
  /// Every registered rigid body, in registration order.
  std::vector<Rigidbody*> Bodies() const {
    std::vector<Rigidbody*> out;
    out.reserve(m_bodies.size());
    for (const auto& [id, rec] : m_bodies) out.push_back(rec->rb);
    return out;
  }
  size_t ActiveCount() const;
  uint64_t steps = 0;
  btVector3 gravity{0, -9.81f, 0};

 private:
  struct PairKey {
    uint32_t a, b;  ///< collider ids, a < b
    auto operator<=>(const PairKey&) const = default;
  };
  struct Event;  ///< a contact that began in the last step (PhysicsWorld.cpp)

  void ResolveStructure();
  void AssignCollider(ColliderRec* rec);
  void DetachFromEntry(ColliderRec* rec);
  Entry* NewEntry(EntryKind kind);
  void DestroyEntry(Entry* e);
  void RemoveFromWorld(Entry* e);
  void AddToWorld(Entry* e);
  void RebuildShape(Entry* e);
  void SyncBody(Entry* e);
  void SyncBodyShape(Entry* e);
  void SyncBodyFilter(Entry* e);
  void SyncBodyMass(Entry* e);
  void SyncBodyGravityAndConstraints(Entry* e);
  void SyncBodyPose(Entry* e);
  void SyncCollider(Entry* e);
  /// Whether the entry has anything for SyncBody / SyncCollider to do.
  static bool NeedsSync(const Entry* e);
  /// Marks the entries of every transform that moved since the last call.
  void TakeMoved();
  void WatchTransform(Transform* t);
  void UnwatchTransform(Transform* t);
  void WriteBack();
  void CollectContacts();
  void DeliverContacts();
  std::unique_ptr<btCollisionShape> MakeShape(Entry* e, ColliderRec* rec, bool bakeCenter, bool allowConcave);

  std::unique_ptr<btDefaultCollisionConfiguration> m_config;
  std::unique_ptr<btCollisionDispatcher> m_dispatcher;
  std::unique_ptr<btDbvtBroadphase> m_broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
  std::unique_ptr<btOverlapFilterCallback> m_filter;
  std::unique_ptr<btDiscreteDynamicsWorld> m_world;

  std::map<uint32_t, std::unique_ptr<ColliderRec>> m_colliders;  ///< by id: deterministic order
  std::map<uint32_t, std::unique_ptr<BodyRec>> m_bodies;
  std::vector<std::unique_ptr<Entry>> m_entries;  ///< in id order
  uint32_t m_nextId = 1;
  bool m_structureDirty = false;
  bool m_pending = true;  ///< some entry may have raised flags since the last full sync
  uint64_t m_layersRevision = 0;
  uint64_t m_layerChanges = 0;                    ///< GameObject::LayerChanges() at the last sync
  std::vector<Transform*> m_moved;                ///< watched transforms that moved since the last sync
  std::unordered_map<Transform*, int> m_watched;  ///< watched transform -> registrations on it
  std::set<PairKey> m_touching;                   ///< collider pairs in contact after the last step
  std::vector<Event> m_events;
};

/// How colliders and bodies reach the simulation of the current World's
/// PhysicsWorld (null when there is none).
struct PhysicsAccess {
  static PhysicsWorldImpl* Current() {
    PhysicsWorld* world = PhysicsWorld::Current();
    return world ? &world->Impl() : nullptr;
  }
};

}  // namespace zb::detail
