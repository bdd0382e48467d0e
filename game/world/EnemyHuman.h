#pragma once
// A person of the house. People wander the navigation mesh, chase the nearest
// cat they can see ahead of them, and end the run when one of them reaches
// the local cat (facing it, with a clear line of sight).
//
// Every copy wanders and tests the catch; only the owner of the network view
// (the master client for the level's scene views; every copy offline) chases.
// The owner streams position, heading, destination and speed; the other
// copies take destination and speed into their own agent and jump to the
// streamed position only when they drift more than kSnapSqrDistance away;
// they take the streamed heading while standing (walking, their own agent
// faces them the way they go).
//
// The escape mode activates the level's people; they sit inactive until then.

#include <limits>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/WorldList.h"
#include "net/NetworkView.h"

namespace zb {
class Animator;
class NavMeshAgent;
}  // namespace zb

namespace zb::game {

class PetController;

class EnemyHuman : public Behaviour, public net::NetworkObservable {
  ZB_COMPONENT(EnemyHuman)

 public:
  /// Every enabled person of the active world's level, in the order of enabling.
  static inline WorldListView<EnemyHuman> AllHumans;

  // --- Designer fields ------------------------------------------------------------
  int VisibleMask = -1;          ///< physics layer bit mask the line-of-sight cast hits (bit i = layer i)
  Ref<Transform> Eyes;           ///< the point the person looks from (head height)
  float wanderRadius = 1000.0f;  ///< units: radius of the random wander target around the person
  float wanderTimer = 5.0f;      ///< seconds between wander targets

  // --- Rules --------------------------------------------------------------------------
  static constexpr float kChaseRadius = 9.0f;              ///< units: cats closer than this (and seen) are chased
  static constexpr float kChaseSqrRadius = 81.0f;          ///< kChaseRadius squared
  static constexpr float kCatchSqrDistance = 0.9f * 0.9f;  ///< squared units: closer than 0.9 is a catch
  static constexpr float kWalkSpeed = 1.0f;                ///< units per second while not chasing
  static constexpr float kChaseSpeed = 2.5f;               ///< units per second while chasing
  static constexpr float kSnapSqrDistance =
      1.5625f;  ///< squared units (1.25): a follower farther off is placed at once
  static constexpr float kDestinationSqrTolerance =
      9.9999994e-11f;                              ///< squared units: streamed destination equals ours
  static constexpr float kMaxStreamSpeed = 10.0f;  ///< units per second: streamed speeds are clamped to 0..this

  /// The target lies behind the person (negative dot with the facing).
  bool IsBehindMe(const Transform* tf) const;
  /// A line from Eyes to the target against VisibleMask first meets the
  /// target's own hierarchy.
  bool IsVisibleToMe(const Transform* tf) const;
  /// A point of the navigation mesh near a random point within `dist` of
  /// `origin`; `origin` itself when the mesh has none within `dist`.
  static Vector3 RandomNavSphere(const Vector3& origin, float dist, int layermask);

  /// Ends the active mode when the local cat is caught.
  void CheckGameOver();
  /// Chases the nearest cat ahead when it is close and in sight.
  void GoToClosest();

  void OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) override;

  // --- State, for tests and tools ---------------------------------------------------
  /// Seconds since the last wander target.
  float Timer() const { return timer; }
  NavMeshAgent* Agent() const;
  Animator* BodyAnimator() const;
  /// This copy runs the chase: offline, not connected, or owning the view.
  bool RunsChase() const;
  /// Moving at the chase speed (set by this copy's chase, or streamed).
  bool IsChasing() const;
  /// The cat being chased, or null. The copy that runs the chase knows it;
  /// a follower only has the owner's destination and speed, so it names the
  /// cat standing within kTargetMatchDistance of the destination while the
  /// streamed speed is the chase speed.
  PetController* ChasedPet() const;
  /// Person updates this copy has taken from the stream.
  int StreamUpdates() const { return m_streamUpdates; }
  /// The owner's heading in the last update taken (degrees about up).
  float StreamHeading() const { return m_streamHeading; }

  static constexpr float kTargetMatchDistance = 1.0f;  ///< units: how near a follower's destination a chased cat is

  // --- Lifecycle -----------------------------------------------------------------
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Wander();

  Ref<NavMeshAgent> m_agent;
  Ref<Animator> m_animator;
  Ref<net::NetworkView> m_view;
  /// Seconds since the last wander target; starts past any wanderTimer so the
  /// first frame picks one.
  float timer = std::numeric_limits<float>::max();
  Ref<PetController> m_chased;  ///< the cat the last chase step went for (copies that run the chase)
  int m_streamUpdates = 0;
  float m_streamHeading = 0.0f;
  bool m_warnedStream = false;
};

}  // namespace zb::game
