#pragma once
// The runtime: scenes, the object lifecycle, routines, deferred destroys and
// the frame. Several worlds may be alive at once; engine services and the
// game's one-of-a-kind objects are found through the active one
// (World::Current()): the world whose frame or other work is running, or the
// one a World::ActiveScope names.
//
// One frame (Frame(dt)):
//   1. FramePhase::Events          platform events -> input, focus and pause
//   2. FramePhase::NetworkReceive  service the transport, dispatch messages
//   3. fixed steps of Time::FixedDeltaTime() game time (none at time scale 0,
//      at most kMaxFixedSteps): pending Starts, FixedUpdate, then
//      FramePhase::PhysicsStep (physics step and contact callbacks)
//   4. pending Starts, Update, then routines, then FramePhase::Animate
//      (animators pose their bones, so LateUpdate can add on top)
//   5. LateUpdate
//   6. FramePhase::NetworkSend     streams at their send rate, flush
//   7. FramePhase::Render          cameras, then UI
//   8. deferred destroys, FramePhase::EndOfFrame, scene switch when a load is ready

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneProvider.h"
#include "engine/core/Time.h"

namespace zb {

enum class FramePhase { Events, NetworkReceive, PhysicsStep, NetworkSend, Render, EndOfFrame, Animate };

class World {
 public:
  static constexpr int kMaxFixedSteps = 5;

  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  /// The active world, or null. A world is active while its own work runs
  /// (Frame, scene loads, object creation and destruction, lifecycle calls it
  /// delivers) and while an ActiveScope names it; outside all of these, the
  /// only live world is the active one, and with several alive none is. A
  /// world destroyed while active is never answered afterwards: the scopes
  /// that named it answer null until they end.
  static World* Current();
  /// Whether `world` is alive: constructed and not yet destroyed. Services
  /// that outlive their world ask this before they leave it.
  static bool IsLive(const World* world);

  /// Makes `world` the active one on this thread for the scope's life, then
  /// restores the one active before. For code that works on a world outside
  /// its frame: loading, tools, tests. Scopes nest; keep one on the stack
  /// (not across a co_await).
  class ActiveScope {
   public:
    explicit ActiveScope(World& world);
    ~ActiveScope();
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

   private:
    friend class World;
    World* m_world;
  };

  // --- Objects -----------------------------------------------------------------

  /// A new live, active object in the active scene (or under `parent`).
  GameObject* CreateGameObject(std::string name, Transform* parent = nullptr);
  /// A dormant object for loaders: no lifecycle runs until Awaken().
  GameObject* CreateDormant(Scene& scene, std::string name, Transform* parent = nullptr);
  /// Brings a dormant tree to life: OnAttach on every component, then Awake
  /// and OnEnable where active, in tree order.
  void Awaken(GameObject* root);

  /// Deferred to the end of the frame (or `delaySeconds` of game time later),
  /// in the world the object belongs to.
  static void Destroy(Object* obj, float delaySeconds = 0.0f);
  /// Moves a root object and its subtree into the persistent scene.
  void DontDestroyOnLoad(GameObject* go);

  Scene& ActiveScene() { return *m_activeScene; }
  Scene& PersistentScene() { return *m_persistentScene; }

  template <typename T>
  T* FindObjectOfType(bool includeInactive = false) const {
    T* found = nullptr;
    ForEachLiveObject([&](GameObject* go) {
      if (found || (!includeInactive && !go->activeInHierarchy())) return;
      found = go->GetComponent<T>();
    });
    return found;
  }
  template <typename T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    ForEachLiveObject([&](GameObject* go) {
      if (!includeInactive && !go->activeInHierarchy()) return;
      for (T* t : go->GetComponents<T>()) out.push_back(t);
    });
    return out;
  }
  /// First active object with that name in any loaded scene.
  GameObject* Find(std::string_view name) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;

  // --- Engine services ---------------------------------------------------------

  /// The engine service of type T this world runs with (PhysicsWorld, NavMesh,
  /// Renderer, UiSystem ...), or null. A service joins the world it is made
  /// for and leaves when destroyed; the app creates them after the world and
  /// destroys them, in reverse order, after UnloadAll().
  template <typename T>
  T* Service() const {
    return static_cast<T*>(FindService(typeid(T)));
  }
  /// One service of a type per world: false, and nothing changes, when the
  /// world already has a T. A service that is a behaviour of this world
  /// (a game's one-of-a-kind manager) leaves the list when that behaviour is
  /// destroyed, whether or not its Awake ever ran.
  template <typename T>
  bool AddService(T* service) {
    const Object* owner = nullptr;
    if constexpr (std::is_base_of_v<Object, T>) owner = service;
    return AddService(typeid(T), service, owner);
  }
  /// Removes `service` if it is the world's T.
  template <typename T>
  void RemoveService(T* service) {
    RemoveService(typeid(T), service);
  }
  /// The world's own T: made on the first call, found by Service<T>() after
  /// that, and destroyed with the world once its scenes are unloaded (state
  /// that belongs to one world, such as its glyph atlases). A T added by
  /// someone else is returned instead.
  template <typename T>
  T& OwnedService() {
    if (T* found = Service<T>()) return *found;
    auto made = std::make_shared<T>();
    T* raw = made.get();
    m_owned.push_back(std::move(made));
    AddService(raw);
    return *raw;
  }

  // --- Frame -------------------------------------------------------------------

  void Frame(float unscaledDt);
  /// Unloads every scene (the loading one, the active one, the persistent
  /// one) with the lifecycle: OnDisable and OnDestroy run, routines end. The
  /// world stays usable; the destructor does the same.
  void UnloadAll();
  /// Game time gathered towards the next fixed step, as a share of the fixed
  /// step (0 up to 1): how far between the last two steps this frame is drawn.
  double FixedStepFraction() const;
  /// Registers work for a phase; lower `order` runs first. Returns an id.
  int AddHook(FramePhase phase, std::function<void()> fn, int order = 0);
  void RemoveHook(int id);

  void SendApplicationFocus(bool hasFocus);
  void SendApplicationPause(bool paused);

  // --- Scenes ------------------------------------------------------------------

  void SetSceneProvider(SceneProvider* provider) { m_provider = provider; }
  SceneProvider* GetSceneProvider() const { return m_provider; }
  /// Loads at the end of this frame. Unknown names fail with a log line.
  std::shared_ptr<SceneLoadOperation> LoadScene(std::string_view name);
  std::shared_ptr<SceneLoadOperation> LoadScene(int buildIndex);
  /// Builds over the coming frames; switches when done and allowed.
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name);
  std::shared_ptr<SceneLoadOperation> LoadSceneAsync(int buildIndex);
  bool IsLoading() const { return static_cast<bool>(m_load); }
  /// Builds and switches at once, outside a frame (the app's first scene).
  std::shared_ptr<SceneLoadOperation> LoadSceneImmediate(std::string_view name);
  /// Raised after a scene became active, before its first frame.
  Delegate<Scene&> OnSceneLoaded;

  // --- Routines (Behaviour forwards here) ----------------------------------------

  RoutineHandle StartRoutine(Behaviour* owner, Routine routine);
  void StopRoutine(uint64_t id);
  void StopRoutinesOf(Behaviour* owner);
  size_t RunningRoutineCount() const;

  // --- Internal, for GameObject and Behaviour --------------------------------------

  void RefreshActivity(GameObject* go);
  void OnComponentAttached(GameObject* go, Component* c);
  void OnBehaviourEnabledChanged(Behaviour* b);

 private:
  struct Hook {
    int id;
    FramePhase phase;
    int order;
    std::function<void()> fn;
  };
  struct RoutineEntry {
    uint64_t id = 0;
    Routine::Handle handle;
    Ref<Behaviour> owner;
    uint64_t parent = 0;
    int64_t suspendFrame = 0;
    bool done = false;
    bool running = false;
    bool stopRequested = false;
  };
  struct PendingLoad {
    std::shared_ptr<SceneLoadOperation> op;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<SceneBuildJob> job;
    bool async = false;
  };
  struct DelayedDestroy {
    uint32_t slot, generation;
    double at;
  };

  struct ServiceEntry {
    std::type_index type;
    void* service;
    const Object* owner;  ///< the component that is the service, or null
  };

  void* FindService(std::type_index type) const;
  bool AddService(std::type_index type, void* service, const Object* owner);
  void RemoveService(std::type_index type, void* service);
  void ForEachLiveObject(const std::function<void(GameObject*)>& fn) const;
  void RunHooks(FramePhase phase);
  void FlushStarts();
  /// Tells an active object's component it is active: Awake, then OnEnable
  /// when enabled. False when its Awake deactivated the object.
  bool ActivateComponent(GameObject* go, Component* c);
  void ActivateComponents(GameObject* go);
  void DeactivateComponents(GameObject* go);
  /// OnEnable (and a queued Start) or OnDisable, when the behaviour was last
  /// told otherwise.
  void DeliverEnabled(Behaviour* b, bool enabled);
  /// Routines stopped, OnDisable owed, OnDestroy, out of the update list.
  void RetireBehaviour(Behaviour* b);
  /// One callback on every started, active and enabled behaviour.
  void RunBehaviours(void (Behaviour::*callback)());
  /// One application message on every active and enabled behaviour.
  void Broadcast(void (Behaviour::*message)(bool), bool value);
  void WakeBehaviour(Behaviour* b);
  void RegisterBehaviour(Behaviour* b);
  void StepRoutines();
  void ResumeRoutine(size_t index);
  bool RoutineReady(const RoutineEntry& e) const;
  RoutineEntry* FindRoutine(uint64_t id);
  void ProcessDestroys();
  void DestroyNow(Object* obj);
  void DestroyTreeNow(GameObject* go);
  void MarkPending(GameObject* root);
  std::shared_ptr<SceneLoadOperation> BeginLoad(std::string_view name, bool async);
  std::shared_ptr<SceneLoadOperation> BeginLoadAt(int buildIndex, bool async);
  /// The pending load fails: its half-built scene goes, its operation says why.
  void AbandonLoad(std::string why, bool logged = true);
  void StepLoad();
  void SwitchToLoadedScene();
  void ClearScene(Scene& scene);

  std::unique_ptr<Scene> m_activeScene;
  std::unique_ptr<Scene> m_persistentScene;
  SceneProvider* m_provider = nullptr;
  std::unique_ptr<PendingLoad> m_load;

  std::vector<Behaviour*> m_behaviours;  ///< registered on Awake, null when destroyed
  std::vector<Ref<Behaviour>> m_pendingStarts;
  std::vector<Ref<Object>> m_destroyQueue;
  std::vector<DelayedDestroy> m_delayedDestroys;
  std::vector<Hook> m_hooks;
  std::vector<ServiceEntry> m_services;
  std::vector<std::shared_ptr<void>> m_owned;  ///< OwnedService() objects, in the order made

  std::vector<RoutineEntry> m_routines;
  uint64_t m_nextRoutineId = 1;
  uint64_t m_runningRoutine = 0;  ///< id of the routine being resumed, 0 if none

  double m_fixedAccumulator = 0;
  bool m_inFrame = false;
  Time::Clock m_clock;  ///< this world's game time, read through Time while it is active

  friend struct Routine::promise_type;
  friend class Time;
};

/// Shorthand for World::Destroy.
inline void Destroy(Object* obj, float delaySeconds = 0.0f) { World::Destroy(obj, delaySeconds); }

}  // namespace zb
