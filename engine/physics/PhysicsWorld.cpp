/*
 * Mirrors the scene's colliders and rigidbodies in a Bullet world, steps it, and reports the
 * results back. Components get records, and records are tied to entries that own the Bullet
 * objects. Changes only set flags; Sync turns those into Bullet state before a step or a cast. A
 * step then applies drag, simulates, writes poses back to the transforms, and collects new
 * contacts before it delivers any. The PhysicsWorld class at the end ties this to a World through
 * a service and a frame hook, and forwards its calls.
 */
#include "engine/physics/PhysicsWorld.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/Behaviour.h"
#include "engine/core/FrameProfile.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Layers.h"
#include "engine/physics/detail/PhysicsWorldImpl.h"

namespace zb {

namespace {
btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
btTransform Pose(const Vector3& p, const Quaternion& q) { return btTransform(ToBt(q.Normalized()), ToBt(p)); }

constexpr float kMaxCastDistance = 1.0e5f;  // units; "infinite" casts stop here
constexpr size_t kMaxPointsPerEvent = 8;
// A kinematic body goes to sleep at the end of the second step in a row in which nothing moved it.
constexpr int kKinematicIdleStepsBeforeSleep = 2;

// Contact pairs Bullet may consider at all. Static and kinematic objects
// never meet each other (a resting kinematic object costs nothing), triggers
// only meet bodies or what a body carries, nothing meets a body whose
// collision detection is off, and the layer matrix has the last word.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    auto* a = static_cast<detail::Entry*>(o0->getUserPointer());
    auto* b = static_cast<detail::Entry*>(o1->getUserPointer());
    if (!a || !b || a == b) return false;  // temporary query objects never pair
    if (!a->detect || !b->detect || a->colliders.empty() || b->colliders.empty()) return false;
    if (a->bodyRec && a->bodyRec == b->bodyRec) return false;  // a body and its own trigger
    // A body pairs by the layer of its own object, not by those of the colliders it carries; their
    // layers count in casts.
    if (!Layers::ShouldCollide(a->layer, b->layer)) return false;
    bool ta = a->kind == detail::EntryKind::Trigger, tb = b->kind == detail::EntryKind::Trigger;
    if (ta && tb) return false;
    // One side has to carry a body: a trigger riding a body meets static colliders, while a
    // trigger without one meets only bodies.
    if (ta || tb) return a->bodyRec || b->bodyRec;
    return a->IsDynamic() || b->IsDynamic();
  }
};

const btCollisionObject* ObjectOf(const btBroadphaseProxy* proxy) {
  return static_cast<const btCollisionObject*>(proxy->m_clientObject);
}

// A coarse test for a whole entry: the union may match through one collider of several, so the
// callbacks check the layer of the collider that was actually hit.
bool Castable(const detail::Entry* e, uint32_t mask) {
  return e && e->kind != detail::EntryKind::Trigger && e->detect && (e->layerUnion & mask) != 0;
}

}  // namespace

// =============================================================================
// Records
// =============================================================================

namespace detail {

// A trigger gets null here even when its entry rides a body, because only solid colliders are part
// of the body's shape.
Rigidbody* ColliderRec::AttachedBody() const {
  if (!entry || !entry->bodyRec || entry->kind != EntryKind::Body) return nullptr;
  return entry->bodyRec->rb;
}

int ColliderRec::Layer() const { return collider->gameObject() ? collider->gameObject()->layer() : 0; }

// Velocity of the body's material at world point p, spin included: a spin of (0,0,2) at an offset
// of (3,0,0) adds (0,6,0). With preStep, a dynamic body answers with the values saved before the
// solver changed them. A kinematic one uses its current velocity, as Bullet derives that from the
// move during the step.
btVector3 Entry::VelocityAt(const btVector3& p, bool preStep) const {
  if (kind != EntryKind::Body || !body) return {0, 0, 0};
  btVector3 v = preStep && !kinematic ? preVelocity : body->getLinearVelocity();
  btVector3 w = preStep && !kinematic ? preAngular : body->getAngularVelocity();
  return v + w.cross(p - body->getCenterOfMassPosition());
}

// One pair that began to touch in this step. ca is the collider with the lower id, and Refs are
// used because a callback may destroy either collider before the event's turn comes.
struct PhysicsWorldImpl::Event {
  PairKey key;
  Ref<Collider> ca, cb;
  bool trigger = false;
  std::vector<ContactPoint> points;  ///< seen from ca (normals towards ca)
  Vector3 relVelocityForA;           ///< cb's velocity minus ca's
};

// The Bullet world keeps raw pointers to the parts built before it and to the pair filter, so all
// of them must outlive it.
PhysicsWorldImpl::PhysicsWorldImpl() {
  m_config = std::make_unique<btDefaultCollisionConfiguration>();
  m_dispatcher = std::make_unique<btCollisionDispatcher>(m_config.get());
  m_broadphase = std::make_unique<btDbvtBroadphase>();
  m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  m_world =
      std::make_unique<btDiscreteDynamicsWorld>(m_dispatcher.get(), m_broadphase.get(), m_solver.get(), m_config.get());
  m_filter = std::make_unique<PairFilter>();
  m_world->getPairCache()->setOverlapFilterCallback(m_filter.get());
  m_world->setGravity(gravity);
  // Only awake objects get their bounds refreshed each step; what we move by
  // hand is refreshed where we move it.
  m_world->setForceUpdateAllAabbs(false);
  // Starting from the present counters keeps the first Sync from taking older layer changes for
  // new ones.
  m_layersRevision = Layers::Revision();
  m_layerChanges = GameObject::LayerChanges();
}

PhysicsWorldImpl::~PhysicsWorldImpl() { DetachAll(); }

// Undoes every tie to the scene and leaves the maps empty, so it can run again, as it does when
// the PhysicsWorld destructor is followed by this class's own. Objects leave Bullet before their
// entries are freed, and clearing the components' m_rec lets a later removal return early.
void PhysicsWorldImpl::DetachAll() {
  for (auto& [t, refs] : m_watched)
    for (int i = 0; i < refs; ++i) t->Unwatch();
  m_watched.clear();
  m_moved.clear();
  for (auto& e : m_entries) RemoveFromWorld(e.get());
  for (auto& [id, r] : m_colliders) r->collider->m_rec = nullptr;
  for (auto& [id, b] : m_bodies) b->rb->m_rec = nullptr;
  m_entries.clear();
  m_colliders.clear();
  m_bodies.clear();
  m_touching.clear();
  m_events.clear();
}

// Counts awake body entries, kinematic ones included; static colliders and triggers are left out.
size_t PhysicsWorldImpl::ActiveCount() const {
  size_t n = 0;
  for (auto& e : m_entries)
    if (e->kind == EntryKind::Body && e->inWorld && e->object->isActive()) ++n;
  return n;
}

// =============================================================================
// Registration
// =============================================================================

void PhysicsWorldImpl::AddCollider(Collider* c) {
  if (c->m_rec) return;
  auto rec = std::make_unique<ColliderRec>();
  rec->collider = c;
  rec->world = this;
  rec->id = m_nextId++;
  c->m_rec = rec.get();
  m_colliders[rec->id] = std::move(rec);
  WatchTransform(c->transform());
  // No entry is chosen here. ResolveStructure does that later, so a batch of additions and
  // removals is sorted out in one pass.
  m_structureDirty = true;
}

void PhysicsWorldImpl::WatchTransform(Transform* t) {
  t->Watch(this);
  // Counted per transform, because a body and several colliders on one object share it; each Watch
  // needs its own Unwatch.
  ++m_watched[t];
}

void PhysicsWorldImpl::UnwatchTransform(Transform* t) {
  auto it = m_watched.find(t);
  if (it == m_watched.end()) return;
  t->Unwatch();
  if (--it->second == 0) m_watched.erase(it);
  // The transform may be freed soon after: forget that it moved.
  std::erase(m_moved, t);
}

void PhysicsWorldImpl::TakeMoved() {
  // A parent's move reaches every watched transform below it on its own.
  if (!m_moved.empty()) m_pending = true;
  for (Transform* t : m_moved) {
    t->RearmWatch();
    for (const auto& c : t->gameObject()->Components()) {
      if (auto* col = dynamic_cast<Collider*>(c.get())) {
        if (col->m_rec && col->m_rec->entry) col->m_rec->entry->poseDirty = true;
      } else if (auto* rb = dynamic_cast<Rigidbody*>(c.get())) {
        if (rb->m_rec && rb->m_rec->entry) rb->m_rec->entry->poseDirty = true;
      }
    }
  }
  m_moved.clear();
}

// Records only that something changed; the comparison with Bullet's state waits for the next sync.
// A record that has no entry yet needs no flag, since its shape is read when the entry is built.
void PhysicsWorldImpl::ColliderChanged(ColliderRec* rec) {
  // Between solid and trigger the collider changes entry kind.
  if (rec->collider->isTrigger() != rec->builtTrigger) {
    rec->dirty = true;
    m_structureDirty = true;
  }
  if (rec->entry) rec->entry->fieldsDirty = true;
  m_pending = true;
}

void PhysicsWorldImpl::BodyChanged(BodyRec* rec, bool detectChanged) {
  rec->entry->fieldsDirty = true;
  m_pending = true;
  // Triggers riding the body copy its collision detection switch in SyncCollider, so they have to
  // look again too.
  if (!detectChanged) return;
  for (auto& e : m_entries)
    if (e->kind == EntryKind::Trigger && e->bodyRec == rec) e->fieldsDirty = true;
}

// The entry is let go while the record still exists, and the id is copied out because erasing it
// from m_colliders frees the record. Pairs with this id are dropped from the touching set as well.
void PhysicsWorldImpl::RemoveCollider(Collider* c) {
  ColliderRec* rec = c->m_rec;
  if (!rec) return;
  DetachFromEntry(rec);
  uint32_t id = rec->id;
  std::erase_if(m_touching, [id](const PairKey& k) { return k.a == id || k.b == id; });
  UnwatchTransform(c->transform());
  c->m_rec = nullptr;
  m_colliders.erase(id);
}

// Unlike a collider, a body gets its entry at once, and BodyChanged relies on that. The Bullet
// body itself is only made when the entry is first synced.
void PhysicsWorldImpl::AddBody(Rigidbody* rb) {
  if (rb->m_rec) return;
  auto rec = std::make_unique<BodyRec>();
  rec->rb = rb;
  rec->world = this;
  rec->id = m_nextId++;
  rb->m_rec = rec.get();
  WatchTransform(rb->transform());
  Entry* e = NewEntry(EntryKind::Body);
  e->bodyRec = rec.get();
  rec->entry = e;
  m_bodies[rec->id] = std::move(rec);
  // Colliders below may now belong to this body instead of a farther one.
  for (Collider* c : rb->gameObject()->GetComponentsInChildren<Collider>(true))
    if (c->m_rec) c->m_rec->dirty = true;
  m_structureDirty = true;
}

// The colliders outlive the body. They lose their entry before it is destroyed and are marked
// dirty, so ResolveStructure gives each one the next body above it, or a static entry of its own.
// Triggers keep pointing at the old record until then, which is why the structure must be resolved
// before entries are used again.
void PhysicsWorldImpl::RemoveBody(Rigidbody* rb) {
  BodyRec* rec = rb->m_rec;
  if (!rec) return;
  Entry* e = rec->entry;
  for (ColliderRec* c : e->colliders) {
    c->entry = nullptr;
    c->dirty = true;
  }
  e->colliders.clear();
  // Triggers riding this body re-resolve too.
  for (auto& other : m_entries)
    if (other->kind == EntryKind::Trigger && other->bodyRec == rec)
      for (ColliderRec* c : other->colliders) c->dirty = true;
  DestroyEntry(e);
  UnwatchTransform(rb->transform());
  // A body that leaves the simulation comes back at rest.
  rb->m_velocity = Vector3::Zero();
  rb->m_angularVelocity = Vector3::Zero();
  rb->m_rec = nullptr;
  m_bodies.erase(rec->id);
  m_structureDirty = true;
}

Entry* PhysicsWorldImpl::NewEntry(EntryKind kind) {
  auto e = std::make_unique<Entry>();
  e->kind = kind;
  e->id = m_nextId++;
  m_pending = true;
  Entry* raw = e.get();
  m_entries.push_back(std::move(e));  // ids grow: stays in id order
  return raw;
}

// Does nothing for an entry that is already out, so callers need not check. Rigid bodies go
// through their own call because Bullet keeps them in a further list of its own.
void PhysicsWorldImpl::RemoveFromWorld(Entry* e) {
  if (!e->inWorld) return;
  if (e->body)
    m_world->removeRigidBody(e->body);
  else
    m_world->removeCollisionObject(e->object.get());
  e->inWorld = false;
}

// Bullet holds a raw pointer to the object, so it has to leave the world before the erase frees
// the entry; `e` dangles afterwards.
void PhysicsWorldImpl::DestroyEntry(Entry* e) {
  RemoveFromWorld(e);
  // Events already collected keep Refs, not entry pointers.
  std::erase_if(m_entries, [e](const std::unique_ptr<Entry>& p) { return p.get() == e; });
}

// A body entry lives on without the collider and only needs a new shape. Static and trigger
// entries hold exactly one collider, so they go with it.
void PhysicsWorldImpl::DetachFromEntry(ColliderRec* rec) {
  Entry* e = rec->entry;
  rec->entry = nullptr;
  if (!e) return;
  if (e->kind == EntryKind::Body) {
    std::erase(e->colliders, rec);
    e->needsRebuild = true;
    m_pending = true;
  } else {
    e->colliders.clear();
    DestroyEntry(e);
  }
}

void PhysicsWorldImpl::AssignCollider(ColliderRec* rec) {
  DetachFromEntry(rec);
  rec->dirty = false;
  Collider* c = rec->collider;
  // The nearest simulated body at or above the collider owns it.
  BodyRec* owner = nullptr;
  // Walks up from the collider's own object and stops at the first registered body. With a wheel
  // below a car body that is itself below a truck body, the wheel belongs to the car. Bodies
  // without a record are passed over.
  for (Transform* t = c->transform(); t && !owner; t = t->parent())
    for (Rigidbody* rb : t->gameObject()->GetComponents<Rigidbody>())
      if (rb->m_rec) {
        owner = rb->m_rec;
        break;
      }
  // Remembers which kind of entry was built, so that ColliderChanged can tell when the trigger
  // setting no longer matches it.
  rec->builtTrigger = c->isTrigger();
  if (c->isTrigger()) {
    Entry* e = NewEntry(EntryKind::Trigger);
    e->bodyRec = owner;
    e->colliders.push_back(rec);
    rec->entry = e;
  } else if (owner) {
    Entry* e = owner->entry;
    e->colliders.push_back(rec);
    // Ordering by id makes the order of the compound's children independent of the order in which
    // colliders were assigned.
    std::sort(e->colliders.begin(), e->colliders.end(), [](auto* x, auto* y) { return x->id < y->id; });
    e->needsRebuild = true;
    rec->entry = e;
  } else {
    Entry* e = NewEntry(EntryKind::Static);
    e->colliders.push_back(rec);
    rec->entry = e;
  }
}

// Cheap when nothing is dirty. Otherwise it reassigns just the dirty records; AssignCollider
// creates and destroys entries but leaves m_colliders alone, so this loop stays valid.
void PhysicsWorldImpl::ResolveStructure() {
  if (!m_structureDirty) return;
  m_structureDirty = false;
  m_pending = true;
  for (auto& [id, rec] : m_colliders)
    if (rec->dirty) AssignCollider(rec.get());
}

// =============================================================================
// Shapes
// =============================================================================

std::unique_ptr<btCollisionShape> PhysicsWorldImpl::MakeShape(Entry* e, ColliderRec* rec, bool bakeCenter,
                                                              bool allowConcave) {
  // Bullet shapes get no scale from the transform, so the world scale is built into their
  // dimensions here. Boxes, spheres and capsules are made around their own origin and the caller
  // places them at the centre; meshes carry the centre in their vertices when bakeCenter is set.
  const ColliderShape& s = rec->shape;
  Transform* tf = rec->collider->transform();
  Vector3 sc = tf->lossyScale();
  // Mirrored objects have negative scale, and sizes must not: a box of size 2 at scale -3 gets a
  // half extent of 3. Meshes use the signed scale, so they do come out mirrored.
  Vector3 as{std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)};
  // Keeps a zero size or scale from giving a shape without extent.
  auto positive = [](float v) { return std::max(v, 1e-4f); };
  switch (s.kind) {
    case ColliderShape::Kind::Box: {
      Vector3 h = Vector3::Scale(s.size, as) * 0.5f;
      return std::make_unique<btBoxShape>(btVector3(positive(h.x), positive(h.y), positive(h.z)));
    }
    case ColliderShape::Kind::Sphere:
      return std::make_unique<btSphereShape>(positive(s.radius * std::max({as.x, as.y, as.z})));
    case ColliderShape::Kind::Capsule: {
      float along = s.direction == 0 ? as.x : (s.direction == 1 ? as.y : as.z);
      float across =
          s.direction == 0 ? std::max(as.y, as.z) : (s.direction == 1 ? std::max(as.x, as.z) : std::max(as.x, as.y));
      float r = positive(s.radius * across);
      // Bullet's capsule height leaves out the two caps. Height 2 with radius 0.5 gives a cylinder
      // of 1, and height 1 or less gives 0, which is a sphere.
      float cyl = std::max(0.0f, s.height * along - 2.0f * r);
      if (s.direction == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
      if (s.direction == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
      return std::make_unique<btCapsuleShape>(r, cyl);
    }
    case ColliderShape::Kind::Mesh:
    case ColliderShape::Kind::ConvexMesh: {
      const auto& vs = *s.vertices;
      const auto& ts = *s.triangles;
      Vector3 offset = bakeCenter ? s.center : Vector3::Zero();
      bool concave = s.kind == ColliderShape::Kind::Mesh;
      if (concave && !allowConcave) {
        Log::Write(LogLevel::Warning, rec->collider->gameObject()->Path(),
                   "A concave MeshCollider under a dynamic Rigidbody is simulated as its convex hull; set Convex");
        concave = false;
      }
      // With no vertices there is neither hull nor mesh to build, so a tiny sphere stands in.
      if (vs.empty()) return std::make_unique<btSphereShape>(1e-4f);
      if (!concave) {
        auto hull = std::make_unique<btConvexHullShape>();
        // The false puts off the bounds update for each point; recalcLocalAabb does it once after
        // the last.
        for (const Vector3& v : vs) hull->addPoint(ToBt(Vector3::Scale(v + offset, sc)), false);
        hull->recalcLocalAabb();
        return hull;
      }
      auto mesh = std::make_unique<MeshData>();
      for (const Vector3& v : vs) {
        Vector3 p = Vector3::Scale(v + offset, sc);
        mesh->vertices.insert(mesh->vertices.end(), {p.x, p.y, p.z});
      }
      int n = static_cast<int>(vs.size());
      // One or two indices left over at the end form no triangle and are ignored.
      for (size_t i = 0; i + 2 < ts.size(); i += 3) {
        int a = ts[i], b = ts[i + 1], c = ts[i + 2];
        // Bullet would read outside the vertex array for such an index, so the whole triangle is
        // dropped.
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) continue;
        mesh->indices.insert(mesh->indices.end(), {a, b, c});
      }
      if (mesh->indices.empty()) {
        Log::Write(LogLevel::Error, rec->collider->gameObject()->Path(), "MeshCollider has no valid triangles");
        return std::make_unique<btSphereShape>(1e-4f);
      }
      // Bullet keeps pointers into these arrays rather than copies. The entry therefore owns the
      // MeshData for as long as it uses the shape, and moving the unique_ptr into e->meshes does
      // not move the arrays.
      mesh->array = std::make_unique<btTriangleIndexVertexArray>(
          static_cast<int>(mesh->indices.size() / 3), mesh->indices.data(), static_cast<int>(3 * sizeof(int)), n,
          mesh->vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
      auto shape = std::make_unique<btBvhTriangleMeshShape>(mesh->array.get(), true);
      e->meshes.push_back(std::move(mesh));
      return shape;
    }
  }
  return std::make_unique<btSphereShape>(1e-4f);
}

// Builds the entry's shape from the colliders' present state and, the first time, the Bullet
// object as well. The entry is out of the world when this returns, with needsReadd set, so the
// caller has to add it again.
void PhysicsWorldImpl::RebuildShape(Entry* e) {
  bool wasIn = e->inWorld;
  RemoveFromWorld(e);
  e->needsRebuild = false;
  // The old shape and its parts are held until the function ends, because the Bullet object points
  // at them until it is given the new shape.
  std::unique_ptr<btCollisionShape> oldShape = std::move(e->shape);
  auto oldChildren = std::move(e->childShapes);
  auto oldMeshes = std::move(e->meshes);
  e->childShapes.clear();
  e->meshes.clear();
  e->layerUnion = 0;
  for (ColliderRec* c : e->colliders) {
    // This snapshot is what later syncs compare with Shape() to decide whether a rebuild is
    // needed.
    c->shape = c->collider->Shape();
    e->layerUnion |= Layers::MaskOf(c->Layer());
  }

  if (e->kind == EntryKind::Body) {
    Rigidbody* rb = e->bodyRec->rb;
    Transform* bt = rb->transform();
    Vector3 bp = bt->position();
    Quaternion bq = bt->rotation();
    Quaternion inv = bq.Inverse();
    if (e->colliders.empty()) {
      e->shape = std::make_unique<btEmptyShape>();
    } else {
      // More than eight children make a bounding tree inside the compound worth having; fewer are
      // simply tested one by one.
      auto compound = std::make_unique<btCompoundShape>(e->colliders.size() > 8);
      for (ColliderRec* c : e->colliders) {
        Transform* ct = c->collider->transform();
        bool mesh = c->shape.kind == ColliderShape::Kind::Mesh || c->shape.kind == ColliderShape::Kind::ConvexMesh;
        // The mesh's centre is already in its vertices, so using it here again would shift the
        // mesh twice.
        Vector3 wp = mesh ? ct->position() : ct->TransformPoint(c->shape.center);
        Quaternion wq = ct->rotation();
        auto child = MakeShape(e, c, mesh, rb->isKinematic());
        // Places the child relative to the body: a body at (10,0,0) without rotation and a
        // collider centred at (10,2,0) give an offset of (0,2,0). Both points are world positions,
        // so scale is already accounted for.
        compound->addChildShape(Pose(inv * (wp - bp), inv * wq), child.get());
        e->childShapes.push_back(std::move(child));
      }
      e->shape = std::move(compound);
    }
    if (!e->body) {
      // The mass of 1 is provisional; SyncBodyMass sets the real one with the matching inertia.
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, e->shape.get());
      auto body = std::make_unique<btRigidBody>(info);
      e->body = body.get();
      e->object = std::move(body);
      e->object->setUserPointer(e);
      // Pose and velocities are taken from the component only when the body is created. A later
      // rebuild just swaps the shape, so a moving body keeps its motion. The component's spin is
      // in degrees, Bullet's in radians.
      e->body->setWorldTransform(Pose(bp, bq));
      e->body->setInterpolationWorldTransform(Pose(bp, bq));
      e->body->setLinearVelocity(ToBt(rb->m_velocity));
      e->body->setAngularVelocity(ToBt(rb->m_angularVelocity * kDeg2Rad));
      e->version = bt->Version();
      e->mass = -1;  // force the mass set-up below
    } else {
      e->body->setCollisionShape(e->shape.get());
    }
    // A new shape needs new inertia and sweep sizes. SyncBodyMass never stores a negative mass, so
    // -1 is sure to differ and make it run in full.
    e->mass = -1;
  } else {
    // Entries of this kind have a single collider and no simulated motion, so a concave mesh is
    // allowed.
    ColliderRec* c = e->colliders.front();
    Transform* ct = c->collider->transform();
    bool mesh = c->shape.kind == ColliderShape::Kind::Mesh || c->shape.kind == ColliderShape::Kind::ConvexMesh;
    e->shape = MakeShape(e, c, mesh, true);
    if (!e->object) {
      e->object = std::make_unique<btCollisionObject>();
      e->object->setUserPointer(e);
    }
    e->object->setCollisionShape(e->shape.get());
    Vector3 wp = mesh ? ct->position() : ct->TransformPoint(c->shape.center);
    e->object->setWorldTransform(Pose(wp, ct->rotation()));
    e->version = ct->Version();
    int flags = e->object->getCollisionFlags() & ~(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (e->kind == EntryKind::Trigger)
      flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    else
      flags |= btCollisionObject::CF_STATIC_OBJECT;
    e->object->setCollisionFlags(flags);
    // Static colliders sleep (no bounds updates, no pairs among themselves);
    // triggers stay awake so they notice bodies that come to rest inside.
    e->object->forceActivationState(e->kind == EntryKind::Trigger ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  }
  (void)wasIn;
  e->needsReadd = true;
}

// =============================================================================
// Sync: components and transforms -> Bullet
// =============================================================================

void PhysicsWorldImpl::AddToWorld(Entry* e) {
  // PairFilter decides the pairs, being the pair cache's callback. Taking an object out and adding
  // it again is still needed after a filter change, because that makes Bullet form its pairs anew.
  uint32_t g = Layers::MaskOf(e->layer);
  uint32_t m = e->detect ? Layers::CollisionMask(e->layer) : 0u;
  if (e->body)
    m_world->addRigidBody(e->body, static_cast<int>(g), static_cast<int>(m));
  else
    m_world->addCollisionObject(e->object.get(), static_cast<int>(g), static_cast<int>(m));
  e->inWorld = true;
  e->needsReadd = false;
}

// One body's sync, in stages: each compares what the component says with what
// Bullet was last given and changes only what differs.
void PhysicsWorldImpl::SyncBody(Entry* e) {
  if (e->fieldsDirty || e->needsRebuild || e->needsReadd || !e->inWorld) {
    e->fieldsDirty = false;
    // The order matters: mass needs the finished shape for its inertia, and SyncBodyMass
    // invalidates the stored gravity and constraints that the last stage then sets. All of it
    // comes before AddToWorld, as Bullet sorts bodies into static and moving when they are added.
    SyncBodyShape(e);
    SyncBodyFilter(e);
    SyncBodyMass(e);
    SyncBodyGravityAndConstraints(e);
  }
  if (!e->inWorld) {
    AddToWorld(e);
    // A kinematic body costs nothing until it is moved; a pose change below wakes it again.
    if (e->kinematic) e->body->forceActivationState(ISLAND_SLEEPING);
  }
  if (e->poseDirty || e->bodyRec->movePosition || e->bodyRec->moveRotation) SyncBodyPose(e);
}

// Shape changes of its colliders; a concave mesh is only kept while kinematic.
void PhysicsWorldImpl::SyncBodyShape(Entry* e) {
  Rigidbody* rb = e->bodyRec->rb;
  for (ColliderRec* c : e->colliders)
    if (!(c->collider->Shape() == c->shape) ||
        (rb->isKinematic() != e->kinematic && c->shape.kind == ColliderShape::Kind::Mesh))
      e->needsRebuild = true;
  if (e->needsRebuild) RebuildShape(e);
}

// Layer and collision detection: Bullet takes them when the body is added.
void PhysicsWorldImpl::SyncBodyFilter(Entry* e) {
  Rigidbody* rb = e->bodyRec->rb;
  int layer = rb->gameObject()->layer();
  bool kinematic = rb->isKinematic();
  bool detect = rb->detectCollisions();
  uint32_t layerUnion = 0;
  for (ColliderRec* c : e->colliders) layerUnion |= Layers::MaskOf(c->Layer());
  e->layerUnion = layerUnion;
  if (layer != e->layer || detect != e->detect || kinematic != e->kinematic) e->needsReadd = true;
  // e->kinematic keeps its old value here, because SyncBodyMass compares against it to notice a
  // body being let go.
  if (kinematic != e->kinematic) e->mass = -1;
  // The body is taken out before its mass and flags change, so Bullet removes it under the state
  // with which it was added.
  if (e->needsReadd) RemoveFromWorld(e);
  e->layer = layer;
  e->detect = detect;
}

// Mass, kinematic state and continuous collision.
void PhysicsWorldImpl::SyncBodyMass(Entry* e) {
  Rigidbody* rb = e->bodyRec->rb;
  btRigidBody* b = e->body;
  bool kinematic = rb->isKinematic();
  // To Bullet a mass of 0 means a static object, so a dynamic body keeps at least a tiny one.
  float mass = std::max(rb->mass(), 1e-4f);
  if (kinematic != e->kinematic || mass != e->mass) {
    const bool released = e->kinematic && !kinematic;
    e->kinematic = kinematic;
    e->mass = mass;
    int flags = b->getCollisionFlags();
    if (kinematic) {
      b->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
      b->setMassProps(0, btVector3(0, 0, 0));
      b->setLinearVelocity({0, 0, 0});
      b->setAngularVelocity({0, 0, 0});
      // Bullet works out a kinematic body's velocity from the distance between this transform and
      // the current one, so both start out equal.
      b->setInterpolationWorldTransform(b->getWorldTransform());
    } else {
      b->setCollisionFlags(flags & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT));
      btVector3 inertia(0, 0, 0);
      // An empty shape cannot compute inertia, and Bullet reads zero inertia as unable to turn.
      // The fallback below lets such a body rotate: a mass of 2 gets 0.2 on each axis.
      if (e->shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) e->shape->calculateLocalInertia(mass, inertia);
      if (inertia.isZero()) inertia = btVector3(1, 1, 1) * (0.1f * mass);
      b->setMassProps(mass, inertia);
      b->updateInertiaTensor();
      // A body let go starts at rest. While kinematic, Bullet derived its
      // velocity from the last step's move, a finite difference of wherever
      // a script put it: after a jump that is any speed at all, and the
      // solver would launch the body with it.
      if (released) {
        b->setLinearVelocity({0, 0, 0});
        b->setAngularVelocity({0, 0, 0});
      }
      b->forceActivationState(ACTIVE_TAG);
      b->setDeactivationTime(0);
    }
    e->gravity = !rb->useGravity();  // force the gravity set-up below
    e->constraints = -1;
    // Continuous collision for fast small bodies: sweep a sphere inside the shape.
    btVector3 mn, mx;
    e->shape->getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 ext = (mx - mn) * 0.5f;
    float minExt = std::max(0.0f, std::min({ext.x(), ext.y(), ext.z()}));
    if (!kinematic && minExt > 0 && e->shape->getShapeType() != EMPTY_SHAPE_PROXYTYPE) {
      // With a smallest half extent of 0.5, a body that moves more than 0.25 in a step is swept as
      // a sphere of radius 0.4.
      b->setCcdMotionThreshold(minExt * 0.5f);
      b->setCcdSweptSphereRadius(minExt * 0.8f);
    } else {
      b->setCcdMotionThreshold(0);
    }
  }
}

void PhysicsWorldImpl::SyncBodyGravityAndConstraints(Entry* e) {
  Rigidbody* rb = e->bodyRec->rb;
  btRigidBody* b = e->body;
  if (rb->useGravity() != e->gravity) {
    e->gravity = rb->useGravity();
    int flags = b->getFlags();
    if (e->gravity) {
      // The flag decides whether Bullet hands the world's gravity to the body when it is added,
      // and SetGravity tests it too. The body's own copy has to be set in either case, since
      // changing the flag leaves it as it was.
      b->setFlags(flags & ~BT_DISABLE_WORLD_GRAVITY);
      b->setGravity(gravity);
    } else {
      b->setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
      b->setGravity({0, 0, 0});
    }
  }
  int cons = static_cast<int>(rb->constraints());
  if (cons != e->constraints) {
    e->constraints = cons;
    // A factor of 0 cancels motion along an axis: FreezePositionY alone gives a linear factor of
    // (1,0,1).
    auto f = [cons](RigidbodyConstraints c) { return (cons & static_cast<int>(c)) ? 0.0f : 1.0f; };
    b->setLinearFactor({f(RigidbodyConstraints::FreezePositionX), f(RigidbodyConstraints::FreezePositionY),
                        f(RigidbodyConstraints::FreezePositionZ)});
    b->setAngularFactor({f(RigidbodyConstraints::FreezeRotationX), f(RigidbodyConstraints::FreezeRotationY),
                         f(RigidbodyConstraints::FreezeRotationZ)});
  }
}

// Pose: Move* calls first, else a transform a script moved.
void PhysicsWorldImpl::SyncBodyPose(Entry* e) {
  Transform* tf = e->bodyRec->rb->transform();
  btRigidBody* b = e->body;
  e->poseDirty = false;
  BodyRec* br = e->bodyRec;
  uint64_t v = tf->Version();
  bool moved = false;
  // Starts from Bullet's pose, so a move of the position alone keeps the rotation, and the other
  // way round.
  btTransform target = b->getWorldTransform();
  if (br->movePosition || br->moveRotation) {
    if (br->movePosition) target.setOrigin(ToBt(*br->movePosition));
    if (br->moveRotation) target.setRotation(ToBt(br->moveRotation->Normalized()));
    // Each request is used once. It also wins over a transform changed since the last sync, whose
    // version is taken as seen below.
    br->movePosition.reset();
    br->moveRotation.reset();
    moved = true;
    // The transform does not have this pose yet, and WriteBack skips kinematic bodies unless
    // asked.
    e->writeBack = true;
  } else if (v != e->version) {
    target = Pose(tf->position(), tf->rotation());
    moved = true;
  }
  e->version = v;
  if (moved) {
    b->setWorldTransform(target);
    // For a kinematic body the old interpolation pose stays, so Bullet sees a speed and pushes
    // what is in the way: 0.1 units in a step of 0.02 s count as 5 units per second.
    if (!e->kinematic) b->setInterpolationWorldTransform(target);  // a teleport: no swept velocity
    // The true is needed for kinematic bodies, which a plain activate leaves asleep.
    b->activate(true);
    e->movedThisStep = true;
    e->idleSteps = 0;
    // Bounds are refreshed at once, so a cast made before the next step finds the body in its new
    // place.
    m_world->updateSingleAabb(b);
  }
}

// Sync for an entry without a Bullet body, that is a static collider or a trigger: shape first,
// then layer and detection, then pose. A rebuild always sets needsReadd, so the rebuilt object
// goes back into the world below.
void PhysicsWorldImpl::SyncCollider(Entry* e) {
  ColliderRec* c = e->colliders.front();
  bool fields = e->fieldsDirty;
  e->fieldsDirty = false;
  if (fields && !(c->collider->Shape() == c->shape)) e->needsRebuild = true;
  if (e->needsRebuild) RebuildShape(e);
  if (fields || e->needsReadd) {
    int layer = c->Layer();
    bool detect = true;
    // A trigger riding a body follows that body's collision detection switch; other colliders here
    // always detect.
    if (e->kind == EntryKind::Trigger && e->bodyRec) detect = e->bodyRec->rb->detectCollisions();
    e->layerUnion = Layers::MaskOf(layer);
    if (layer != e->layer || detect != e->detect) e->needsReadd = true;
    if (e->needsReadd) {
      RemoveFromWorld(e);
      e->layer = layer;
      e->detect = detect;
      AddToWorld(e);
      if (e->kind == EntryKind::Static) e->object->forceActivationState(ISLAND_SLEEPING);
    }
  }
  if (!e->poseDirty) return;
  // Only a watched move (its own or a parent's) gets here: nothing moves a
  // collider without a body but the scripts.
  e->poseDirty = false;
  Transform* ct = c->collider->transform();
  e->version = ct->Version();
  bool mesh = c->shape.kind == ColliderShape::Kind::Mesh || c->shape.kind == ColliderShape::Kind::ConvexMesh;
  Vector3 wp = mesh ? ct->position() : ct->TransformPoint(c->shape.center);
  e->object->setWorldTransform(Pose(wp, ct->rotation()));
  m_world->updateSingleAabb(e->object.get());
}

bool PhysicsWorldImpl::NeedsSync(const Entry* e) {
  return e->fieldsDirty || e->poseDirty || e->needsRebuild || e->needsReadd || !e->inWorld;
}

void PhysicsWorldImpl::Sync() {
  ProfileScope profile(ProfileSection::PhysicsSync);
  if (Layers::Revision() != m_layersRevision) {
    m_layersRevision = Layers::Revision();
    // PairFilter reads the layer matrix only when Bullet asks about a pair, so existing pairs stay
    // until their objects are added again.
    for (auto& e : m_entries) e->needsReadd = true;
    m_pending = true;
  }
  // Some object changed layer: every entry looks at its layers once.
  if (GameObject::LayerChanges() != m_layerChanges) {
    m_layerChanges = GameObject::LayerChanges();
    for (auto& e : m_entries) e->fieldsDirty = true;
    m_pending = true;
  }
  // Structure comes first, because TakeMoved flags entries through the records and has to reach
  // the ones now in use.
  ResolveStructure();
  TakeMoved();
  // Nothing changed since the last full pass: a cast costs only the cast.
  if (!m_pending) return;
  m_pending = false;
  // No entry is created or destroyed below.
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Entry* e = m_entries[i].get();
    if (!NeedsSync(e)) continue;
    if (e->kind == EntryKind::Body)
      SyncBody(e);
    else
      SyncCollider(e);
  }
}

// Brings one body up to date without a full Sync, and returns null for a body that is not
// registered. m_layerChanges is left as it is, so the next Sync still makes all the other entries
// check their layers.
Entry* PhysicsWorldImpl::ReadyEntry(Rigidbody* rb) {
  if (!rb->m_rec) return nullptr;
  if (GameObject::LayerChanges() != m_layerChanges) rb->m_rec->entry->fieldsDirty = true;
  ResolveStructure();
  TakeMoved();
  // Read only now, after the structure has been resolved.
  Entry* e = rb->m_rec->entry;
  if (!e->body || NeedsSync(e)) SyncBody(e);
  return e;
}

// =============================================================================
// Step
// =============================================================================

void PhysicsWorldImpl::Step(float dt) {
  if (dt <= 0) return;
  ProfileScope profile(ProfileSection::PhysicsStep);
  Sync();
  // Drag, and the velocities contacts report.
  for (auto& e : m_entries) {
    if (e->kind != EntryKind::Body || !e->body) continue;
    btRigidBody* b = e->body;
    if (!e->kinematic && b->isActive()) {
      Rigidbody* rb = e->bodyRec->rb;
      // Dividing never turns the velocity round, however strong the drag: 10 units per second with
      // a drag of 1 and a step of 0.02 s becomes about 9.8.
      if (rb->Drag > 0) b->setLinearVelocity(b->getLinearVelocity() / (1.0f + rb->Drag * dt));
      if (rb->AngularDrag > 0) b->setAngularVelocity(b->getAngularVelocity() / (1.0f + rb->AngularDrag * dt));
    }
    // Saved after drag and before the solver, because afterwards an impact has already taken away
    // the speed that contacts should report.
    e->preVelocity = b->getLinearVelocity();
    e->preAngular = b->getAngularVelocity();
  }
  // Zero substeps makes Bullet take one step of exactly dt instead of gathering time for fixed
  // steps.
  m_world->stepSimulation(dt, 0, dt);
  ++steps;
  // Kinematic bodies that stood still go back to sleep; moving them wakes them.
  for (auto& e : m_entries) {
    if (e->kind != EntryKind::Body || !e->kinematic || !e->body) continue;
    if (e->movedThisStep)
      e->idleSteps = 0;
    else if (e->body->getActivationState() != ISLAND_SLEEPING && ++e->idleSteps >= kKinematicIdleStepsBeforeSleep) {
      // Cleared so that a sleeping body does not keep the speed of its last move.
      e->body->setLinearVelocity({0, 0, 0});
      e->body->setAngularVelocity({0, 0, 0});
      e->body->forceActivationState(ISLAND_SLEEPING);
    }
    e->movedThisStep = false;
  }
  // Transforms are written before any callback runs, so handlers see the poses of this step.
  // Contacts are collected in full first, because handlers may change the world that Bullet's
  // contact data belongs to.
  WriteBack();
  CollectContacts();
  ProfileScope callbacks(ProfileSection::GameLogic);
  DeliverContacts();
}

void PhysicsWorldImpl::WriteBack() {
  for (auto& e : m_entries) {
    if (e->kind != EntryKind::Body || !e->body || !e->inWorld) continue;
    // Sleeping dynamic bodies have not moved, and a kinematic one is written only after a Move
    // request, since otherwise its transform is the source of its pose.
    bool write = e->kinematic ? e->writeBack : e->body->isActive();
    e->writeBack = false;
    if (!write) continue;
    Transform* tf = e->bodyRec->rb->transform();
    const btTransform& t = e->body->getWorldTransform();
    tf->SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
    // Taking the version after the write keeps the next sync from mistaking it for a script's
    // teleport.
    e->version = tf->Version();
  }
}

// =============================================================================
// Contacts
// =============================================================================

void PhysicsWorldImpl::CollectContacts() {
  // Turns Bullet's contact points into one event for each collider pair that starts touching. It
  // works on colliders, not bodies, so a body with two colliders can produce two events against
  // the same floor.
  m_events.clear();
  std::set<PairKey> now;
  std::map<PairKey, size_t> eventIndex;
  const int n = m_dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = m_dispatcher->getManifoldByIndexInternal(i);
    int np = m->getNumContacts();
    if (np == 0) continue;
    auto* ea = static_cast<Entry*>(m->getBody0()->getUserPointer());
    auto* eb = static_cast<Entry*>(m->getBody1()->getUserPointer());
    if (!ea || !eb) continue;
    for (int j = 0; j < np; ++j) {
      const btManifoldPoint& p = m->getContactPoint(j);
      ColliderRec* ca = ea->ColliderAt(p.m_index0);
      ColliderRec* cb = eb->ColliderAt(p.m_index1);
      if (!ca || !cb || ca == cb) continue;
      // Ordering by id gives a pair the same key whichever way Bullet lists it: ids 7 and 4 make
      // {4, 7} with swapped set.
      bool swapped = ca->id > cb->id;
      PairKey key = swapped ? PairKey{cb->id, ca->id} : PairKey{ca->id, cb->id};
      bool was = m_touching.count(key) != 0;
      // Begin at touching or penetrating; stay in contact while Bullet keeps
      // the point, so resting jitter never starts a contact twice.
      if (!was && p.getDistance() > 0) continue;
      now.insert(key);
      // A pair that was already touching stays in the set but makes no event, as only beginnings
      // are reported.
      if (was) continue;
      auto it = eventIndex.find(key);
      if (it == eventIndex.end()) {
        Event ev;
        ev.key = key;
        ev.ca = swapped ? cb->collider : ca->collider;
        ev.cb = swapped ? ca->collider : cb->collider;
        ev.trigger = ca->collider->isTrigger() || cb->collider->isTrigger();
        Entry* first = swapped ? eb : ea;
        Entry* second = swapped ? ea : eb;
        btVector3 at = (p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f;
        // Taken at the midpoint of the pair's first accepted point, and from the speeds before the
        // step. If the first collider rests and the second falls at 5, the result is (0,-5,0).
        ev.relVelocityForA = FromBt(second->VelocityAt(at, true) - first->VelocityAt(at, true));
        eventIndex[key] = m_events.size();
        m_events.push_back(std::move(ev));
        it = eventIndex.find(key);
      }
      Event& ev = m_events[it->second];
      // The limit is per collider pair; further points are left out, but the event still goes out.
      if (ev.points.size() < kMaxPointsPerEvent) {
        // normalWorldOnB points from B towards A.
        Vector3 nrm = FromBt(p.m_normalWorldOnB);
        if (swapped) nrm = -nrm;  // ev.ca is Bullet's B: normal must point towards it
        ContactPoint cp;
        cp.point = FromBt((p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f);
        cp.normal = nrm;
        cp.separation = p.getDistance();
        cp.thisCollider = ev.ca.Get();
        cp.otherCollider = ev.cb.Get();
        ev.points.push_back(cp);
      }
    }
  }
  // A pair without any contact point this step drops out here, so its next touch counts as a new
  // beginning.
  m_touching = std::move(now);
  // Sorting by key makes the order of callbacks independent of Bullet's order of contacts.
  std::sort(m_events.begin(), m_events.end(), [](const Event& x, const Event& y) { return x.key < y.key; });
}

namespace {

// Behaviours that hear about a collider's contacts: those on its object and,
// when it is part of a body on another object, those on the body's object.
std::vector<Ref<Behaviour>> Receivers(Collider* c) {
  // The list holds Refs because one receiver's callback may destroy a later one.
  std::vector<Ref<Behaviour>> out;
  std::vector<GameObject*> objects{c->gameObject()};
  if (Rigidbody* rb = c->attachedRigidbody(); rb && rb->gameObject() != c->gameObject())
    objects.push_back(rb->gameObject());
  for (GameObject* go : objects)
    for (Behaviour* b : go->GetComponents<Behaviour>()) out.push_back(b);
  return out;
}

// `other` is the collider on the far side, not the receiver's own.
Collision Describe(Collider* other, const std::vector<ContactPoint>& points, const Vector3& relVel) {
  Collision col;
  col.collider = other;
  col.gameObject = other->gameObject();
  col.transform = other->transform();
  col.rigidbody = other->attachedRigidbody();
  col.contacts = points;
  col.relativeVelocity = relVel;
  return col;
}

}  // namespace

void PhysicsWorldImpl::DeliverContacts() {
  // Callbacks may add, remove or re-configure bodies: work from a copy.
  std::vector<Event> events = std::move(m_events);
  m_events.clear();
  for (Event& ev : events) {
    Collider* a = ev.ca.Get();
    Collider* b = ev.cb.Get();
    if (!a || !b) continue;
    // The second collider gets the same points seen from its side, with normals turned round and
    // the two colliders swapped.
    std::vector<ContactPoint> forB = ev.points;
    for (ContactPoint& p : forB) {
      p.normal = -p.normal;
      std::swap(p.thisCollider, p.otherCollider);
    }
    // Both descriptions are made before the first callback, while both colliders are known to
    // exist.
    Collision forA = Describe(b, ev.points, ev.relVelocityForA);
    Collision toB = Describe(a, forB, -ev.relVelocityForA);
    auto deliver = [&](Collider* self, Collider* other, const Collision& c) {
      for (Ref<Behaviour>& r : Receivers(self)) {
        // Each receiver is checked just before its call, since an earlier handler may have
        // destroyed or disabled it.
        Behaviour* beh = r.Get();
        if (!beh || beh->IsPendingDestroy() || !beh->isActiveAndEnabled()) continue;
        if (ev.trigger)
          beh->OnTriggerEnter(other);
        else
          beh->OnCollisionEnter(c);
      }
    };
    deliver(a, b, forA);
    // The first side's handlers may have destroyed either collider, in which case the second side
    // hears nothing.
    if (ev.ca.Get() && ev.cb.Get()) deliver(b, a, toB);
  }
}

// =============================================================================
// Casts
// =============================================================================

namespace {

// Keeps the nearest collider along the ray. Bullet takes the returned fraction as the new limit of
// its search, so returning the current closest one rejects a hit without hiding those behind it.
struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
  uint32_t mask;
  detail::ColliderRec* hit = nullptr;
  RayCallback(const btVector3& from, const btVector3& to, uint32_t m) : ClosestRayResultCallback(from, to), mask(m) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Castable(static_cast<const detail::Entry*>(ObjectOf(proxy)->getUserPointer()), mask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    auto* e = static_cast<const detail::Entry*>(r.m_collisionObject->getUserPointer());
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    detail::ColliderRec* c = e ? e->ColliderAt(index) : nullptr;
    // needsCollision passed the whole entry, so here the struck collider's own layer is tested.
    if (!c || !(Layers::MaskOf(c->Layer()) & mask)) return m_closestHitFraction;
    if (r.m_hitFraction <= 0) return m_closestHitFraction;  // starts inside it
    hit = c;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
  }
};

// The sphere's counterpart of RayCallback, with the same rules for rejecting a hit; `hit` always
// belongs to the closest result accepted so far.
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
  uint32_t mask;
  detail::ColliderRec* hit = nullptr;
  SweepCallback(const btVector3& from, const btVector3& to, uint32_t m)
      : ClosestConvexResultCallback(from, to), mask(m) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Castable(static_cast<const detail::Entry*>(ObjectOf(proxy)->getUserPointer()), mask);
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    auto* e = static_cast<const detail::Entry*>(r.m_hitCollisionObject->getUserPointer());
    int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
    detail::ColliderRec* c = e ? e->ColliderAt(index) : nullptr;
    if (!c || !(Layers::MaskOf(c->Layer()) & mask)) return m_closestHitFraction;
    if (r.m_hitFraction <= 1e-6f) return m_closestHitFraction;  // overlaps it at the start
    hit = c;
    return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
  }
};

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
  uint32_t mask;
  const btCollisionObject* self;
  std::vector<detail::ColliderRec*> found;
  OverlapCallback(uint32_t m, const btCollisionObject* s) : mask(m), self(s) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return Castable(static_cast<const detail::Entry*>(ObjectOf(proxy)->getUserPointer()), mask);
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                           const btCollisionObjectWrapper* w1, int, int index1) override {
    // Bullet also reports points that are near but still apart; these have a positive distance and
    // are no overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may pass the probe as either of the two objects, so the side is worked out for each
    // point.
    bool zeroIsSelf = w0->getCollisionObject() == self;
    const btCollisionObject* other = zeroIsSelf ? w1->getCollisionObject() : w0->getCollisionObject();
    auto* e = static_cast<const detail::Entry*>(other->getUserPointer());
    detail::ColliderRec* c = e ? e->ColliderAt(zeroIsSelf ? index1 : index0) : nullptr;
    // One collider can give several contact points but is listed once.
    if (c && (Layers::MaskOf(c->Layer()) & mask) && std::find(found.begin(), found.end(), c) == found.end())
      found.push_back(c);
    return 0;
  }
};

RaycastHit MakeHit(detail::ColliderRec* c, const btVector3& point, const btVector3& normal, float distance) {
  RaycastHit h;
  h.collider = c->collider;
  h.rigidbody = c->AttachedBody();
  h.transform = c->collider->transform();
  h.point = FromBt(point);
  // A zero normal has no direction and cannot be normalised, so it is passed on as it is.
  h.normal = FromBt(normal.fuzzyZero() ? normal : normal.normalized());
  h.distance = distance;
  return h;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorldImpl::Raycast(const Vector3& origin, const Vector3& dir, float maxDistance,
                                                    uint32_t mask) {
  Vector3 d = dir.Normalized();
  // Written as a negated comparison so that a NaN distance is refused too.
  if (d.SqrMagnitude() == 0 || !(maxDistance > 0)) return std::nullopt;
  // Casts sync first, so they see whatever scripts moved or changed since the last step.
  Sync();
  // The end point must be finite for Bullet, so an infinite distance is cut to the limit.
  float len = std::min(maxDistance, kMaxCastDistance);
  btVector3 from = ToBt(origin), to = ToBt(origin + d * len);
  RayCallback cb(from, to, mask);
  m_world->rayTest(from, to, cb);
  if (!cb.hasHit() || !cb.hit) return std::nullopt;
  // The fraction is relative to the shortened length: 0.25 of a 40 unit cast is a distance of 10.
  return MakeHit(cb.hit, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction * len);
}

std::optional<RaycastHit> PhysicsWorldImpl::SphereCast(const Vector3& origin, float radius, const Vector3& dir,
                                                       float maxDistance, uint32_t mask) {
  Vector3 d = dir.Normalized();
  if (d.SqrMagnitude() == 0 || !(maxDistance > 0) || !(radius > 0)) return std::nullopt;
  Sync();
  float len = std::min(maxDistance, kMaxCastDistance);
  btSphereShape sphere(radius);
  btTransform from = Pose(origin, Quaternion::Identity()), to = Pose(origin + d * len, Quaternion::Identity());
  SweepCallback cb(from.getOrigin(), to.getOrigin(), mask);
  m_world->convexSweepTest(&sphere, from, to, cb);
  if (!cb.hasHit() || !cb.hit) return std::nullopt;
  return MakeHit(cb.hit, cb.m_hitPointWorld, cb.m_hitNormalWorld, cb.m_closestHitFraction * len);
}

std::vector<Collider*> PhysicsWorldImpl::OverlapSphere(const Vector3& center, float radius, uint32_t mask) {
  std::vector<Collider*> out;
  if (!(radius > 0)) return out;
  Sync();
  btSphereShape sphere(radius);
  // The probe lives on the stack and is never added to the world, so it leaves no pairs behind.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(Pose(center, Quaternion::Identity()));
  OverlapCallback cb(mask, &probe);
  m_world->contactTest(&probe, cb);
  // Sorted by id, so the result does not depend on the order in which Bullet finds the colliders.
  std::sort(cb.found.begin(), cb.found.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (auto* c : cb.found) out.push_back(c->collider);
  return out;
}

}  // namespace detail

// =============================================================================
// PhysicsWorld
// =============================================================================

PhysicsWorld::PhysicsWorld(World& world, int hookOrder) : m_impl(std::make_unique<detail::PhysicsWorldImpl>()) {
  // When the World refuses the service, this object gets no hook and takes in no components, so it
  // stays empty and is not stepped by the frame.
  if (!world.AddService(this)) {
    Log::Error("A World has one PhysicsWorld; this second one is left out of its frame");
    return;
  }
  m_world = &world;
  m_hookId = world.AddHook(
      FramePhase::PhysicsStep, [this] { Step(Time::FixedDeltaTime()); }, hookOrder);
  // Takes in the components that already existed when this world was created.
  for (Rigidbody* rb : world.FindObjectsOfType<Rigidbody>()) m_impl->AddBody(rb);
  for (Collider* c : world.FindObjectsOfType<Collider>()) m_impl->AddCollider(c);
}

PhysicsWorld::~PhysicsWorld() {
  // The World may be gone already (a test's or tool's order of teardown).
  if (World::IsLive(m_world)) {
    m_world->RemoveHook(m_hookId);
    m_world->RemoveService(this);
  }
  m_impl->DetachAll();
}

PhysicsWorld* PhysicsWorld::Current() {
  World* world = World::Current();
  return world ? world->Service<PhysicsWorld>() : nullptr;
}

Vector3 PhysicsWorld::Gravity() const { return FromBt(m_impl->gravity); }

void PhysicsWorld::SetGravity(const Vector3& g) {
  m_impl->gravity = ToBt(g);
  m_impl->Bullet().setGravity(m_impl->gravity);
  // Bodies keep a copy of gravity; refresh those that use it.
  btCollisionObjectArray& objs = m_impl->Bullet().getCollisionObjectArray();
  // Bullet's own setGravity reaches only awake bodies. This loop covers the sleeping ones too and
  // wakes them, so they respond to the new pull; upcast gives null for static colliders and
  // triggers.
  for (int i = 0; i < objs.size(); ++i)
    if (auto* b = btRigidBody::upcast(objs[i]); b && !(b->getFlags() & BT_DISABLE_WORLD_GRAVITY)) {
      b->setGravity(m_impl->gravity);
      b->activate();
    }
}

void PhysicsWorld::Step(float dt) { m_impl->Step(dt); }

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                                                uint32_t layerMask) {
  return m_impl->Raycast(origin, direction, maxDistance, layerMask);
}

std::optional<RaycastHit> PhysicsWorld::Linecast(const Vector3& start, const Vector3& end, uint32_t layerMask) {
  Vector3 d = end - start;
  float len = d.Magnitude();
  // Equal end points give no direction, and the division below needs a length above zero.
  if (len <= 0) return std::nullopt;
  // From (0,0,0) to (0,0,5) this casts along (0,0,1) for 5 units, so nothing past `end` is hit.
  return m_impl->Raycast(start, d / len, len, layerMask);
}

std::optional<RaycastHit> PhysicsWorld::SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                                                   float maxDistance, uint32_t layerMask) {
  return m_impl->SphereCast(origin, radius, direction, maxDistance, layerMask);
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vector3& center, float radius, uint32_t layerMask) {
  return m_impl->OverlapSphere(center, radius, layerMask);
}

size_t PhysicsWorld::BodyCount() const { return m_impl->EntryCount(); }
size_t PhysicsWorld::ActiveBodyCount() const { return m_impl->ActiveCount(); }
uint64_t PhysicsWorld::StepCount() const { return m_impl->steps; }
std::vector<Rigidbody*> PhysicsWorld::Bodies() const { return m_impl->Bodies(); }

}  // namespace zb
