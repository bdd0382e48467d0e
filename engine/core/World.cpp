/*
 * Runs the life of game objects: they are built dormant, woken, stepped frame by frame and torn
 * down with their callbacks. Frame sets the order, from hooks and fixed steps through Update,
 * routines and LateUpdate to rendering, and leaves destruction and scene switches to the end, when
 * no behaviour loop is running. Callbacks may create, destroy or re-parent objects at nearly every
 * point, so loops here go by index, work on copies, or null out entries and drop them later. Entry
 * points open an ActiveScope so that Time and Current() resolve to this world while callbacks run.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>

#include "engine/core/FrameProfile.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace zb {
namespace {
std::vector<World*> g_live;  ///< every world alive, oldest first
/// The scopes open on this thread, innermost last.
thread_local std::vector<World::ActiveScope*> t_scopes;
/// Hook ids are unique in the process, so an id kept past its world never
/// removes another world's hook.
int g_nextHookId = 1;

/// `root` and every object below it, parents before children and siblings in
/// order. With `dormantOnly`, a live object is left out with its subtree.
std::vector<GameObject*> Subtree(GameObject* root, bool dormantOnly = false) {
  // Children are pushed in reverse so the first is popped first: root R with children A and B, and
  // C under A, gives R, A, C, B. The result is a snapshot, which callbacks can't disturb by
  // re-parenting.
  std::vector<GameObject*> tree;
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* go = stack.back();
    stack.pop_back();
    if (dormantOnly && go->IsLive()) continue;
    tree.push_back(go);
    const auto& children = go->transform()->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back((*it)->gameObject());
  }
  return tree;
}

/// Ends a load operation as failed; the reason is logged unless it is routine.
void FailOperation(SceneLoadOperation& op, std::string why, bool logged = true) {
  // A failed load is also done, so code that polls isDone stops waiting.
  op.isDone = op.failed = true;
  op.error = std::move(why);
  if (logged) Log::Error("Scene load failed: {}", op.error);
}
}  // namespace

// =============================================================================
// Construction
// =============================================================================

World::World() {
  g_live.push_back(this);
  m_activeScene = std::make_unique<Scene>("Untitled");
  m_persistentScene = std::make_unique<Scene>("DontDestroyOnLoad");
}

World::~World() {
  {
    // OnDisable and OnDestroy run during the teardown and must read this world's clock, even when
    // other worlds are alive. The block closes the scope before the world leaves the live list.
    ActiveScope active(*this);
    UnloadAll();
    // Newest first: a later one may have been made from an earlier one. Each
    // leaves the service list before it goes, so none is found dangling.
    while (!m_owned.empty()) {
      const void* gone = m_owned.back().get();
      std::erase_if(m_services, [gone](const ServiceEntry& e) { return e.service == gone; });
      m_owned.pop_back();
    }
  }
  std::erase(g_live, this);
  // Scopes still open on this thread get a null world, so Current() returns null there and not a
  // dangling pointer.
  for (ActiveScope* scope : t_scopes)
    if (scope->m_world == this) scope->m_world = nullptr;
}

World::ActiveScope::ActiveScope(World& world) : m_world(&world) { t_scopes.push_back(this); }

World::ActiveScope::~ActiveScope() {
  // Normally the innermost; found wherever it is, so a scope that ends out of
  // order never leaves itself behind.
  if (auto it = std::find(t_scopes.rbegin(), t_scopes.rend(), this); it != t_scopes.rend())
    t_scopes.erase(std::next(it).base());
}

// The innermost scope wins, even if its world has gone and it holds null. Without a scope a lone
// world is the answer, but with two alive the choice would be ambiguous, so the result is null.
World* World::Current() {
  if (!t_scopes.empty()) return t_scopes.back()->m_world;
  return g_live.size() == 1 ? g_live.front() : nullptr;
}

// Only compares addresses and never reads through the pointer, so a pointer to a destroyed world
// may be passed.
bool World::IsLive(const World* world) {
  return world && std::find(g_live.begin(), g_live.end(), world) != g_live.end();
}

void World::UnloadAll() {
  ActiveScope active(*this);
  // Tear down with the lifecycle so OnDisable / OnDestroy run and routines end.
  if (m_load) {
    if (m_load->scene) ClearScene(*m_load->scene);
    m_load.reset();
  }
  ClearScene(*m_activeScene);
  ClearScene(*m_persistentScene);
  // Tearing down behaviours has already stopped the routines they own; this frees the frames of
  // whatever is left. Finished entries have an empty handle, so no frame is destroyed twice.
  for (auto& r : m_routines)
    if (r.handle) r.handle.destroy();
  m_routines.clear();
}

// =============================================================================
// Engine services
// =============================================================================

void* World::FindService(std::type_index type) const {
  for (const ServiceEntry& e : m_services)
    if (e.type == type) return e.service;
  return nullptr;
}

// The first service of a type stays: a second is refused, as is null. When a behaviour is given as
// owner, RetireBehaviour drops the entry along with it.
bool World::AddService(std::type_index type, void* service, const Object* owner) {
  if (!service || FindService(type)) return false;
  m_services.push_back({type, service, owner});
  return true;
}

void World::RemoveService(std::type_index type, void* service) {
  // Both type and address must match, so a late removal of an old service can't take out the one
  // that replaced it.
  std::erase_if(m_services, [&](const ServiceEntry& e) { return e.type == type && e.service == service; });
}

// =============================================================================
// Objects
// =============================================================================

GameObject* World::CreateDormant(Scene& scene, std::string name, Transform* parent) {
  std::unique_ptr<GameObject> go(new GameObject());
  go->name = std::move(name);
  go->m_world = this;
  auto t = std::make_unique<Transform>();
  t->m_gameObject = go.get();
  go->m_transform = t.get();
  // The transform is always the first component, and the object's m_transform is a plain pointer
  // to it.
  go->m_components.push_back(std::move(t));
  GameObject* raw = scene.Add(std::move(go));
  // World, scene and transform links are set before SetParent, because that calls OnParentChanged
  // on the object. Passing false keeps the fresh local pose relative to the parent.
  raw->m_scene = &scene;
  if (parent) raw->m_transform->SetParent(parent, false);
  return raw;
}

GameObject* World::CreateGameObject(std::string name, Transform* parent) {
  ActiveScope active(*this);
  // A child goes into its parent's scene, so one made under a persistent object also outlives a
  // scene switch. Everything else goes into the active scene.
  Scene& scene = parent && parent->gameObject()->scene() ? *parent->gameObject()->scene() : *m_activeScene;
  GameObject* go = CreateDormant(scene, std::move(name), parent);
  Awaken(go);
  return go;
}

void World::Awaken(GameObject* root) {
  if (!root) return;
  ActiveScope active(*this);
  // First every component of the tree learns it is live (bodies, renderers
  // register), then scripts wake, so Awake can rely on its siblings.
  const std::vector<GameObject*> tree = Subtree(root, /*dormantOnly=*/true);
  // The whole tree is marked live before the first OnAttach. Objects that were live already are
  // not in the list, so waking a tree again doesn't attach them twice.
  for (GameObject* go : tree) go->m_live = true;
  for (GameObject* go : tree)
    for (size_t i = 0; i < go->m_components.size(); ++i) go->m_components[i]->OnAttach();
  RefreshActivity(root);
}

// Only marks and queues; the memory stays until ProcessDestroys, so pointers held by running
// callbacks remain good for the rest of the frame. A second call for a pending object does
// nothing.
void World::Destroy(Object* obj, float delaySeconds) {
  if (!obj || obj->m_pendingDestroy) return;
  World* w = nullptr;
  if (auto* go = dynamic_cast<GameObject*>(obj))
    w = go->m_world;
  else if (auto* c = dynamic_cast<Component*>(obj); c && c->gameObject())
    w = c->gameObject()->m_world;
  // An object that belongs to no game object falls back to the current world; with none, the call
  // has no effect.
  if (!w) w = Current();
  if (!w) return;
  ActiveScope active(*w);
  if (auto* t = dynamic_cast<Transform*>(obj)) {
    Log::Error("Destroying a Transform is not allowed; destroy its GameObject ({})", t->gameObject()->name);
    return;
  }
  if (delaySeconds > 0.0f) {
    // Keeps slot and generation, not a pointer, since the object may be gone when the time comes.
    // At game time 10 a delay of 2 falls due at 12, and until then the object is not pending.
    w->m_delayedDestroys.push_back({obj->SlotIndex(), obj->SlotGeneration(), Time::GameTime() + delaySeconds});
    return;
  }
  if (auto* go = dynamic_cast<GameObject*>(obj))
    w->MarkPending(go);
  else
    obj->m_pendingDestroy = true;
  w->m_destroyQueue.push_back(Ref<Object>(obj));
}

void World::MarkPending(GameObject* root) {
  // Descendants are marked at once too, so searches and behaviour loops pass over the whole tree
  // from this moment, though only the root is queued.
  for (GameObject* go : Subtree(root)) {
    go->m_pendingDestroy = true;
    for (auto& c : go->m_components) c->m_pendingDestroy = true;
  }
}

void World::DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  if (go->m_transform->parent()) {
    Log::Warning("DontDestroyOnLoad only works on root objects ({})", go->name);
    return;
  }
  if (go->m_scene == m_persistentScene.get()) return;
  for (GameObject* g : Subtree(go)) {
    // Only ownership moves between the scenes; the objects stay at their addresses, so references
    // to them hold. The scene link must change as well, because destruction takes the object out
    // of the scene it names.
    auto owned = g->m_scene->Take(g);
    g->m_persistent = true;
    m_persistentScene->Add(std::move(owned));
    g->m_scene = m_persistentScene.get();
  }
}

void World::ForEachLiveObject(const std::function<void(GameObject*)>& fn) const {
  for (const Scene* s : {m_activeScene.get(), m_persistentScene.get()}) {
    // Index loop: fn may create objects.
    for (size_t i = 0; i < s->m_objects.size(); ++i) {
      GameObject* go = s->m_objects[i].get();
      if (go->m_live && !go->m_pendingDestroy) fn(go);
    }
  }
}

GameObject* World::Find(std::string_view name) const {
  GameObject* found = nullptr;
  ForEachLiveObject([&](GameObject* go) {
    // The walk can't be cut short, so the check on found keeps the first match. The active scene
    // is walked before the persistent one.
    if (!found && go->name == name && go->activeInHierarchy()) found = go;
  });
  return found;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  ForEachLiveObject([&](GameObject* go) {
    if (go->tag == tag && go->activeInHierarchy()) out.push_back(go);
  });
  return out;
}

// =============================================================================
// Lifecycle
// =============================================================================

void World::OnComponentAttached(GameObject* go, Component* c) {
  // A component added to a dormant object waits; Awaken attaches it with the rest of the tree.
  if (!go->m_live) return;
  ActiveScope active(*this);
  c->OnAttach();
  if (go->m_lastActiveInHierarchy) ActivateComponent(go, c);
}

void World::OnBehaviourEnabledChanged(Behaviour* b) {
  GameObject* go = b->gameObject();
  // While the object is inactive nothing is delivered. ActivateComponent reads m_enabled later and
  // sends OnEnable then.
  if (!go || !go->m_live || !go->m_lastActiveInHierarchy) return;
  ActiveScope active(*this);
  DeliverEnabled(b, b->m_enabled);
}

void World::DeliverEnabled(Behaviour* b, bool enabled) {
  if (b->m_enableDelivered == enabled) return;
  // Set before the callback, so a behaviour that toggles itself inside OnEnable or OnDisable is
  // compared with the new state. This flag keeps the two callbacks strictly paired.
  b->m_enableDelivered = enabled;
  if (!enabled) {
    b->OnDisable();
    return;
  }
  b->OnEnable();
  // Disabling and enabling again before the first Start queues the behaviour twice; FlushStarts
  // skips the second entry because m_started is set by then.
  if (!b->m_started) m_pendingStarts.push_back(b);
}

void World::RegisterBehaviour(Behaviour* b) {
  if (b->m_registered) return;
  b->m_registered = true;
  m_behaviours.push_back(b);
}

void World::WakeBehaviour(Behaviour* b) {
  if (b->m_awoken) return;
  // Set before Awake so that a nested activation can't run it a second time.
  b->m_awoken = true;
  RegisterBehaviour(b);
  b->Awake();
}

void World::RefreshActivity(GameObject* go) {
  if (!go->m_live) return;
  ActiveScope active(*this);
  // A pending object counts as inactive, so it can't be switched on again. Callbacks run only when
  // the result differs from the last one recorded.
  bool now = go->activeInHierarchy() && !go->m_pendingDestroy;
  if (now != go->m_lastActiveInHierarchy) {
    go->m_lastActiveInHierarchy = now;
    if (now)
      ActivateComponents(go);
    else
      DeactivateComponents(go);
  }
  // Children follow (copy: callbacks may re-parent).
  auto children = go->m_transform->Children();
  for (Transform* c : children) RefreshActivity(c->gameObject());
}

// The order for one component is OnActiveChanged, Awake on the first activation, then OnEnable.
// False tells ActivateComponents to stop, since the object went inactive and the remaining
// components must not be switched on.
bool World::ActivateComponent(GameObject* go, Component* c) {
  c->OnActiveChanged(true);
  auto* b = dynamic_cast<Behaviour*>(c);
  if (!b) return true;
  WakeBehaviour(b);
  if (!go->m_lastActiveInHierarchy) return false;  // its Awake deactivated the object
  if (b->m_enabled) DeliverEnabled(b, true);
  return true;
}

void World::ActivateComponents(GameObject* go) {
  // Index loop: Awake may add components.
  for (size_t i = 0; i < go->m_components.size(); ++i)
    if (!ActivateComponent(go, go->m_components[i].get())) return;
}

void World::DeactivateComponents(GameObject* go) {
  for (size_t i = 0; i < go->m_components.size(); ++i) {
    Component* c = go->m_components[i].get();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
      // Routines end for good here: their frames are destroyed, and activating the object later
      // doesn't bring them back.
      StopRoutinesOf(b);
      DeliverEnabled(b, false);
    }
    c->OnActiveChanged(false);
  }
}

void World::FlushStarts() {
  // Index loop: a Start may create objects whose Start then runs here too.
  for (size_t i = 0; i < m_pendingStarts.size(); ++i) {
    Behaviour* b = m_pendingStarts[i].Get();
    // A behaviour that is disabled by now is dropped from the queue without starting. It isn't
    // lost: m_started is still false, so its next OnEnable queues it again.
    if (!b || b->m_started || b->IsPendingDestroy() || !b->isActiveAndEnabled()) continue;
    b->m_started = true;
    b->Start();
  }
  m_pendingStarts.clear();
}

void World::SendApplicationFocus(bool hasFocus) { Broadcast(&Behaviour::OnApplicationFocus, hasFocus); }
void World::SendApplicationPause(bool paused) { Broadcast(&Behaviour::OnApplicationPause, paused); }

void World::Broadcast(void (Behaviour::*message)(bool), bool value) {
  ActiveScope active(*this);
  // Unlike RunBehaviours, this doesn't ask for a finished Start, and since the size is read afresh
  // it also reaches behaviours that wake during the loop.
  for (size_t i = 0; i < m_behaviours.size(); ++i)
    if (Behaviour* b = m_behaviours[i]; b && b->isActiveAndEnabled()) (b->*message)(value);
}

void World::RunBehaviours(void (Behaviour::*callback)()) {
  // Behaviours that wake during the loop are called from the next one on.
  const size_t n = m_behaviours.size();
  // The fixed count stays valid because destroyed behaviours leave a null behind and the list is
  // not shortened during the loop.
  for (size_t i = 0; i < n; ++i)
    if (Behaviour* b = m_behaviours[i]; b && b->m_started && b->isActiveAndEnabled() && !b->IsPendingDestroy())
      (b->*callback)();
}

// =============================================================================
// Frame
// =============================================================================

int World::AddHook(FramePhase phase, std::function<void()> fn, int order) {
  int id = g_nextHookId++;
  m_hooks.push_back({id, phase, order, std::move(fn)});
  // Lower order runs first. The sort is stable, so hooks of equal order keep the order in which
  // they were added.
  std::stable_sort(m_hooks.begin(), m_hooks.end(), [](const Hook& a, const Hook& b) { return a.order < b.order; });
  return id;
}

void World::RemoveHook(int id) {
  std::erase_if(m_hooks, [id](const Hook& h) { return h.id == id; });
}

void World::RunHooks(FramePhase phase) {
  // Copy: a hook may add or remove hooks.
  std::vector<std::function<void()>> fns;
  for (auto& h : m_hooks)
    if (h.phase == phase) fns.push_back(h.fn);
  // These are copies, so a hook removed by an earlier one still runs in this pass, and an added
  // one waits for the next.
  for (auto& f : fns) f();
}

double World::FixedStepFraction() const {
  const double fixed = Time::FixedDeltaTime();
  // With 0.005 s left over and a step of 0.02 s the fraction is 0.25: the world stands a quarter
  // of the way to its next fixed step.
  return fixed > 0 ? std::clamp(m_fixedAccumulator / fixed, 0.0, 1.0) : 0.0;
}

void World::Frame(float unscaledDt) {
  assert(!m_inFrame && "World::Frame is not re-entrant");
  ActiveScope active(*this);
  m_inFrame = true;
  Time::Driver::BeginFrame(unscaledDt);

  RunHooks(FramePhase::Events);
  RunHooks(FramePhase::NetworkReceive);

  // Fixed steps on game time.
  const double fixed = Time::FixedDeltaTime();
  m_fixedAccumulator += Time::DeltaTime();
  int steps = 0;
  // A frame of 0.05 s with a step of 0.02 s runs two steps and carries 0.01 s over. The small
  // tolerance lets a sum that rounding left just short of a full step still count as one.
  while (m_fixedAccumulator + 1e-9 >= fixed && steps < kMaxFixedSteps) {
    m_fixedAccumulator -= fixed;
    ++steps;
    Time::Driver::BeginFixedStep();
    {
      ProfileScope logic(ProfileSection::GameLogic);
      // Flushed in every step, so a behaviour created in the previous one gets its Start before
      // its first FixedUpdate.
      FlushStarts();
      RunBehaviours(&Behaviour::FixedUpdate);
    }
    RunHooks(FramePhase::PhysicsStep);
    Time::Driver::EndFixedStep();
  }
  // Falling behind: drop the backlog rather than spiral.
  if (steps == kMaxFixedSteps && m_fixedAccumulator > fixed) m_fixedAccumulator = 0;

  {
    ProfileScope logic(ProfileSection::GameLogic);
    FlushStarts();
    RunBehaviours(&Behaviour::Update);
    StepRoutines();
  }
  RunHooks(FramePhase::Animate);
  {
    ProfileScope logic(ProfileSection::GameLogic);
    RunBehaviours(&Behaviour::LateUpdate);
  }

  RunHooks(FramePhase::NetworkSend);
  RunHooks(FramePhase::Render);

  // Runs after rendering, so objects destroyed during this frame still exist for the LateUpdate,
  // send and render phases.
  ProcessDestroys();
  RunHooks(FramePhase::EndOfFrame);
  // The switch comes last because it frees the old scene's behaviours and wakes the new ones,
  // which must not happen inside a loop over them.
  StepLoad();
  // The nulls left by destroyed behaviours are removed here, when no loop holds an index into the
  // list.
  std::erase(m_behaviours, nullptr);
  m_inFrame = false;
}

// =============================================================================
// Destroy
// =============================================================================

void World::ProcessDestroys() {
  double now = Time::GameTime();
  for (size_t i = 0; i < m_delayedDestroys.size();) {
    auto& d = m_delayedDestroys[i];
    if (d.at <= now) {
      // Slot and generation are read before the erase, which invalidates d. The index stays put
      // because the next entry slides into its place.
      Object* o = Object::FromSlot(d.slot, d.generation);
      m_delayedDestroys.erase(m_delayedDestroys.begin() + static_cast<long>(i));
      if (o) Destroy(o);
    } else {
      ++i;
    }
  }
  // OnDestroy may destroy more: loop until the queue stays empty.
  while (!m_destroyQueue.empty()) {
    // The batch is moved out so that objects destroyed by its callbacks land in a fresh queue for
    // the next round, not in the list being walked.
    auto queue = std::move(m_destroyQueue);
    m_destroyQueue.clear();
    // An entry may already have been freed with its parent earlier in the batch; its reference
    // then yields null and is skipped.
    for (auto& r : queue)
      if (Object* o = r.Get()) DestroyNow(o);
  }
}

void World::DestroyNow(Object* obj) {
  if (auto* go = dynamic_cast<GameObject*>(obj)) {
    DestroyTreeNow(go);
    return;
  }
  auto* c = static_cast<Component*>(obj);
  GameObject* go = c->gameObject();
  // The behaviour gets its last callbacks while it is still attached and in the component list;
  // only then is it detached and freed.
  if (auto* b = dynamic_cast<Behaviour*>(c)) RetireBehaviour(b);
  c->OnDetach();
  auto& list = go->m_components;
  auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
  if (it != list.end()) list.erase(it);
}

void World::RetireBehaviour(Behaviour* b) {
  StopRoutinesOf(b);
  DeliverEnabled(b, false);
  // A behaviour that never woke, as in an abandoned scene build, gets no OnDestroy.
  if (b->m_awoken) b->OnDestroy();
  // Nulled, not erased, because RunBehaviours or Broadcast may be partway through this list.
  std::replace(m_behaviours.begin(), m_behaviours.end(), b, static_cast<Behaviour*>(nullptr));
  const Object* gone = b;
  std::erase_if(m_services, [gone](const ServiceEntry& e) { return e.owner == gone; });
}

// Works in whole passes: every OnDisable in the tree runs before the first OnDestroy, and every
// OnDestroy before the first OnDetach. No memory is freed until then, so callbacks can still reach
// the other objects of the tree.
void World::DestroyTreeNow(GameObject* root) {
  const std::vector<GameObject*> tree = Subtree(root);
  for (GameObject* go : tree) {
    go->m_pendingDestroy = true;
    if (go->m_lastActiveInHierarchy) {
      // Cleared before the callbacks, so a RefreshActivity made from inside them finds no change
      // and doesn't deactivate the object twice.
      go->m_lastActiveInHierarchy = false;
      DeactivateComponents(go);
    }
  }
  for (GameObject* go : tree)
    for (size_t i = 0; i < go->m_components.size(); ++i)
      if (auto* b = dynamic_cast<Behaviour*>(go->m_components[i].get())) RetireBehaviour(b);
  for (GameObject* go : tree)
    for (auto& c : go->m_components) c->OnDetach();
  // Unhook from the hierarchy, then free, children first.
  root->m_transform->DetachFromParent();
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    GameObject* go = *it;
    // By now this object's children are freed, so the pointers in its list are stale and are
    // dropped before the object itself goes.
    go->m_transform->m_children.clear();
    go->m_transform->m_parent = nullptr;
    Scene* s = go->m_scene;
    auto owned = s->Take(go);
    owned.reset();
  }
}

void World::ClearScene(Scene& scene) {
  // Roots first; DestroyTreeNow takes children with them.
  while (!scene.m_objects.empty()) {
    // The front object may be a child, so the walk climbs to its root first. The outer loop runs
    // until the scene is empty, which also catches objects that an OnDestroy creates in it.
    GameObject* go = scene.m_objects.front().get();
    while (go->m_transform->parent()) go = go->m_transform->parent()->gameObject();
    DestroyTreeNow(go);
  }
}

// =============================================================================
// Routines
// =============================================================================

void Routine::promise_type::unhandled_exception() {
  Log::Error("Unhandled exception in a routine");
  std::abort();
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(NextFrame) {
  // Clears what the previous wait left in the promise, including its predicate and whatever that
  // holds on to. The other waits begin the same way.
  wait = {};
  wait.kind = Wait::Kind::NextFrame;
  return {};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  wait = {};
  wait.kind = Wait::Kind::GameSeconds;
  // The deadline is fixed when the wait begins: at game time 10 a wait of 0.5 s ends at 10.5,
  // whatever the time scale does in between.
  wait.until = Time::GameTime() + w.seconds;
  return {};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
  wait = {};
  wait.kind = Wait::Kind::RealSeconds;
  wait.until = Time::UnscaledTime() + w.seconds;
  return {};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitUntil w) {
  wait = {};
  wait.kind = Wait::Kind::Until;
  wait.predicate = std::move(w.predicate);
  return {};
}

Routine::promise_type::Awaiter Routine::promise_type::await_transform(Routine child) {
  wait = {};
  wait.kind = Wait::Kind::Child;
  World* w = World::Current();
  if (!w || !child.Valid()) {
    // With no world to run it, or with an empty child, the wait becomes a plain one-frame wait and
    // the child never runs.
    wait.kind = Wait::Kind::NextFrame;
    return {};
  }
  uint64_t parentId = w->m_runningRoutine;
  World::RoutineEntry* parent = w->FindRoutine(parentId);
  Behaviour* owner = parent ? parent->owner.Get() : nullptr;
  uint64_t childId = w->m_nextRoutineId++;
  World::RoutineEntry e;
  e.id = childId;
  e.handle = child.Release();
  e.owner = owner;
  // The child takes over its parent's owner and records the parent's id, so stopping the owner or
  // the parent stops the child too. The parent is kept as an id because adding an entry can move
  // the list.
  e.parent = parentId;
  w->m_routines.push_back(std::move(e));
  wait.child = childId;
  // The child runs at once up to its first wait, inside the parent's resume.
  w->ResumeRoutine(w->m_routines.size() - 1);
  // ResumeRoutine left the child's id here, but the parent is still the one executing.
  w->m_runningRoutine = parentId;
  return {};
}

RoutineHandle World::StartRoutine(Behaviour* owner, Routine routine) {
  ActiveScope active(*this);
  RoutineEntry e;
  e.id = m_nextRoutineId++;
  e.handle = routine.Release();
  e.owner = owner;
  m_routines.push_back(std::move(e));
  // Read before resuming, since the first stretch may start more routines and the last entry would
  // then be another one. The handle may name a routine that has already finished.
  uint64_t id = m_routines.back().id;
  // A routine can start another, so the outer id is saved and put back once the new one reaches
  // its first wait.
  uint64_t outer = m_runningRoutine;
  ResumeRoutine(m_routines.size() - 1);
  m_runningRoutine = outer;
  return RoutineHandle{id};
}

World::RoutineEntry* World::FindRoutine(uint64_t id) {
  for (auto& r : m_routines)
    if (r.id == id) return &r;
  return nullptr;
}

void World::ResumeRoutine(size_t index) {
  // m_routines may grow during resume (children, new routines): re-index after.
  uint64_t id = m_routines[index].id;
  Routine::Handle h = m_routines[index].handle;
  m_routines[index].running = true;
  m_runningRoutine = id;
  h.resume();
  // Looked up again by id, because the list may have been reallocated while the routine ran. The
  // entry is still there, since running entries are not erased.
  RoutineEntry* e = FindRoutine(id);
  e->running = false;
  e->suspendFrame = Time::FrameCount();
  // The frame is suspended at this point, either at its end or at a wait, so it can be destroyed.
  // A routine that asked to stop itself is ended here.
  if (h.done() || e->stopRequested) {
    e->done = true;
    if (e->handle) e->handle.destroy();
    e->handle = {};
  }
}

bool World::RoutineReady(const RoutineEntry& e) const {
  const auto& wait = e.handle.promise().wait;
  // Time and predicate waits also need a later frame, so WaitForSeconds{0} still gives up one
  // frame and a loop around it can't spin.
  bool nextFrame = Time::FrameCount() > e.suspendFrame;
  switch (wait.kind) {
    case Routine::Wait::Kind::None:
    case Routine::Wait::Kind::NextFrame: return nextFrame;
    case Routine::Wait::Kind::GameSeconds: return nextFrame && Time::GameTime() + 1e-9 >= wait.until;
    case Routine::Wait::Kind::RealSeconds: return nextFrame && Time::UnscaledTime() + 1e-9 >= wait.until;
    // An empty predicate acts as a one-frame wait. The frame check comes first, so the predicate
    // isn't called in the frame of the suspension.
    case Routine::Wait::Kind::Until: return nextFrame && (!wait.predicate || wait.predicate());
    case Routine::Wait::Kind::Child: {
      for (auto& r : m_routines)
        if (r.id == wait.child) return r.done;
      // Finished entries are erased at the end of StepRoutines, so a child that can't be found has
      // ended and its parent may go on.
      return true;
    }
  }
  return true;
}

void World::StepRoutines() {
  // Routines added during the pass lie beyond this count and are first stepped in the next one;
  // they have already run up to their first wait.
  size_t n = m_routines.size();
  for (size_t i = 0; i < n && i < m_routines.size(); ++i) {
    RoutineEntry& e = m_routines[i];
    if (e.done || !e.handle) continue;
    Behaviour* owner = e.owner.Get();
    if (!owner || owner->IsPendingDestroy()) {
      StopRoutine(e.id);
      continue;
    }
    // The resume may move the list, so the reference e must not be used after this.
    if (RoutineReady(e)) ResumeRoutine(i);
  }
  m_runningRoutine = 0;
  // Entries are erased only here, after the pass, so the indices used while stepping stay good. A
  // finished entry that is still marked running is kept for ResumeRoutine to find.
  std::erase_if(m_routines, [](const RoutineEntry& r) { return r.done && !r.running; });
}

void World::StopRoutine(uint64_t id) {
  ActiveScope active(*this);
  std::vector<uint64_t> ids{id};
  while (!ids.empty()) {
    uint64_t cur = ids.back();
    ids.pop_back();
    for (auto& r : m_routines) {
      // Unfinished children are queued in turn, so a whole chain of awaited routines ends.
      // Stopping only a child lets its parent continue, since RoutineReady takes a done child as
      // finished.
      if (r.parent == cur && !r.done) ids.push_back(r.id);
      if (r.id != cur || r.done) continue;
      if (r.running) {
        // It stops itself: finish at its next wait.
        r.stopRequested = true;
      } else {
        // The entry stays in the list, marked done, because StepRoutines may be walking it.
        r.done = true;
        if (r.handle) r.handle.destroy();
        r.handle = {};
      }
    }
  }
}

void World::StopRoutinesOf(Behaviour* owner) {
  std::vector<uint64_t> ids;
  for (auto& r : m_routines)
    if (!r.done && r.owner.Get() == owner) ids.push_back(r.id);
  for (uint64_t id : ids) StopRoutine(id);
}

size_t World::RunningRoutineCount() const {
  size_t n = 0;
  for (auto& r : m_routines)
    if (!r.done) ++n;
  return n;
}

// =============================================================================
// Scene loading
// =============================================================================

std::shared_ptr<SceneLoadOperation> World::LoadScene(std::string_view name) { return BeginLoad(name, false); }
std::shared_ptr<SceneLoadOperation> World::LoadSceneAsync(std::string_view name) { return BeginLoad(name, true); }

std::shared_ptr<SceneLoadOperation> World::LoadSceneImmediate(std::string_view name) {
  assert(!m_inFrame && "LoadSceneImmediate is for use between frames");
  ActiveScope active(*this);
  auto op = BeginLoad(name, false);
  // The synchronous build and the switch both happen in this call, so on return the operation is
  // normally done, with the scene active or failed set.
  StepLoad();
  return op;
}

std::shared_ptr<SceneLoadOperation> World::LoadScene(int buildIndex) { return BeginLoadAt(buildIndex, false); }
std::shared_ptr<SceneLoadOperation> World::LoadSceneAsync(int buildIndex) { return BeginLoadAt(buildIndex, true); }

std::shared_ptr<SceneLoadOperation> World::BeginLoadAt(int buildIndex, bool async) {
  // Without a provider the name stays empty, and so does the name of an index out of range; both
  // end in the same failed operation.
  std::string name = m_provider ? m_provider->SceneName(buildIndex) : "";
  if (!name.empty()) return BeginLoad(name, async);
  auto op = std::make_shared<SceneLoadOperation>();
  FailOperation(*op, "no scene at build index " + std::to_string(buildIndex));
  return op;
}

std::shared_ptr<SceneLoadOperation> World::BeginLoad(std::string_view name, bool async) {
  ActiveScope active(*this);
  // Callers get an operation even on failure, already marked done and failed, so they need no null
  // check.
  auto op = std::make_shared<SceneLoadOperation>();
  op->sceneName = std::string(name);
  if (!m_provider) {
    FailOperation(*op, "no scene provider");
    return op;
  }
  int index = m_provider->BuildIndex(name);
  if (index < 0) {
    FailOperation(*op, "scene \"" + std::string(name) + "\" is not in the build");
    return op;
  }
  // A newer request replaces one not yet built.
  if (m_load) AbandonLoad("replaced by a later load", /*logged=*/false);
  m_load = std::make_unique<PendingLoad>();
  m_load->op = op;
  m_load->async = async;
  m_load->scene = std::make_unique<Scene>(std::string(name), index);
  // The job builds into the scene it is given here. That scene is held by pointer and keeps its
  // address when it later becomes the active one.
  m_load->job = m_provider->BeginBuild(name, *m_load->scene);
  return op;
}

void World::AbandonLoad(std::string why, bool logged) {
  // The half-built objects are dormant, so clearing them runs no Awake, OnEnable or OnDestroy.
  if (m_load->scene) ClearScene(*m_load->scene);
  FailOperation(*m_load->op, std::move(why), logged);
  m_load.reset();
}

void World::StepLoad() {
  if (!m_load) return;
  PendingLoad& l = *m_load;
  if (!l.job) return AbandonLoad("provider could not start the build");
  if (!l.job->Done()) {
    if (l.async) {
      // An async build does one step per frame: a step that reports 0.5 shows as 0.45. The last
      // tenth is left for activation.
      l.op->progress = std::min(0.9f, 0.9f * l.job->Step());
    } else {
      // Bounded: a job that never finishes is a bug, not a hang.
      for (int i = 0; i < 1000000 && !l.job->Done(); ++i) l.job->Step();
    }
  }
  if (!l.job->Done()) return;
  if (l.job->Failed()) return AbandonLoad(l.job->Error());
  l.op->progress = 0.9f;
  // A held load stays pending with its build finished, and this is checked again each frame until
  // the flag is set.
  if (!l.op->allowSceneActivation) return;
  SwitchToLoadedScene();
}

void World::SwitchToLoadedScene() {
  // Moved out first, so a callback that asks for another scene during the switch starts a new load
  // and leaves this one alone.
  std::unique_ptr<PendingLoad> load = std::move(m_load);
  ClearScene(*m_activeScene);
  // Leftover time belongs to the old scene; the new one starts without owing a fixed step.
  m_fixedAccumulator = 0;
  m_activeScene = std::move(load->scene);
  for (GameObject* root : m_activeScene->RootObjects()) Awaken(root);
  load->op->progress = 1.0f;
  // Set after every root has woken, so code that sees isDone finds the scene awake.
  load->op->isDone = true;
  OnSceneLoaded(*m_activeScene);
}

}  // namespace zb
