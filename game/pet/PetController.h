#pragma once
// The cat: the component on the root of the "cu_cat" template that every
// player spawns. It turns a smoothed move input into rigid-body motion
// (drive along the facing, turn about up), jumps, meows, feeds the animator,
// leans the spine into turns, opens the jaw while meowing, keeps a blob
// shadow under itself, plays the landing effects, wears the chosen skin and
// hat, lists every cat of the level and hands its input to a vehicle while
// seated in one.
//
// Every player's level holds one copy of every cat. The owner's copy is
// simulated; the others are kinematic and follow the owner's state stream
// (position, rotation, move input), played back from a short buffer
// (net/RemotePose.h).
// Actions (jump, meow, teleport, caught) are tested locally, then run as
// remote procedures on every copy, the caller's included.
//
// Every referenced part is optional: a cat with only a network view and this
// component (session tests, tools) skips what it lacks.

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"
#include "engine/core/WorldList.h"
#include "net/NetworkView.h"
#include "net/RemotePose.h"

namespace zb {
class Animator;
class MeshRenderer;
class ParticleSystem;
class Rigidbody;
}  // namespace zb

namespace zb::game {

class CameraShake;
class MeowRing;
class PetHats;
class PetInput;
class PetVehicle;
class SkinLibrary;

class PetController : public Behaviour, public net::NetworkObservable {
  ZB_COMPONENT(PetController)

 public:
  /// Every cat of the active world's level, local and remote, from its first
  /// enabling to its destruction.
  static inline WorldListView<PetController> AllPets;

  // --- Designer fields ------------------------------------------------------------
  float SPINEVAL = 4.0f;                           ///< spine lean gain: degrees of lean per degree of turn per step
  Ref<PetInput> PetUserInput;                      ///< the input reader on this cat
  Ref<Transform> CamOffset;                        ///< point the camera follows on foot (a child of the cat)
  Ref<SkinLibrary> SkinLib;                        ///< the fur skins
  Ref<MeshRenderer> PetMeshRenderer;               ///< the body; its material is the skin's fur
  std::vector<Ref<MeshRenderer>> FurRenderers;     ///< the rest of the fur (head, legs, tail)
  std::vector<Ref<MeshRenderer>> PointRenderers;   ///< ears and tail tip
  std::vector<Ref<MeshRenderer>> StripeRenderers;  ///< bands and patches on the back
  std::vector<Ref<MeshRenderer>> LightRenderers;   ///< muzzle, chest, paws
  Ref<CameraShake> ShakeFX;                        ///< camera bounce on landing
  Ref<ParticleSystem> PsLandFX;                    ///< dust on landing
  Ref<Transform> BlobShadow;                       ///< flat shadow kept on the ground under the cat
  Ref<Transform> Jaw;                              ///< jaw bone: opens about its local x while meowing
  Ref<Transform> Spine;                            ///< spine bone: leans into turns
  Ref<PetHats> Hats;                               ///< the hat rack
  Ref<MeowRing> MeowFX;                            ///< the ring shown on each meow
  float RotateSpeed = 2.5f;                        ///< degrees per physics step at full turn input
  float MoveSpeed = 15.0f;                         ///< units per second at full drive input

  // --- Constants -----------------------------------------------------------------
  static constexpr float Offset = 0.15f;           ///< units above the pivot where the ground probes start
  static constexpr float kInputRate = 7.5f;        ///< move input smoothing, per second
  static constexpr float kProbeRadius = 0.1f;      ///< ground probe sphere, units
  static constexpr float kProbeDistance = 0.15f;   ///< ground probe reach below its start, units
  static constexpr float kJumpSpeed = 6.0f;        ///< vertical speed change of a jump, units per second
  static constexpr float kJumpTime = 0.1f;         ///< seconds a jump blocks the next and shows the jump pose
  static constexpr float kMeowInterval = 2.5f;     ///< seconds between accepted meows (or honks)
  static constexpr float kSpineTurnRate = 350.0f;  ///< degrees per second the lean follows its target
  static constexpr float kJawMax = 20.0f;          ///< degrees the jaw opens
  static constexpr float kShadowReach = 10.0f;     ///< units the shadow ray looks down
  static constexpr float kShadowLift = 0.005f;     ///< units the shadow floats above the ground
  static constexpr float kLeaveLift = 0.25f;       ///< units a cat rises when it leaves a vehicle
  static constexpr float kSpeedDamping = 0.1f;     ///< seconds: damping of the "Speed" parameter

  // --- Interface -----------------------------------------------------------------
  PetInput* UserInput() const;
  /// Wears skin `index` of SkinLib; an index outside the library keeps the
  /// current look and logs a warning.
  void SetSkin(int index);
  /// Clamps each component to [-1, 1] and steps the smoothed input towards
  /// it; a seated cat passes the result to its vehicle.
  void SetMoveInput(const Vector3& movement);
  void LocalJump();
  void LocalMeow();
  /// The cat's procedures run only when they come from the player who owns
  /// the cat or from this process (sender 0; a local world's view has no
  /// owner); others' calls are dropped with a warning.
  void Jump_RPC(const net::MessageInfo& info);
  void Meow_RPC(const net::MessageInfo& info);
  Routine JawAnimation();

  bool HasVehicle() const;
  /// Seats the cat in `vc`, or (null) lets it leave. A seated cat cannot move
  /// to another vehicle without leaving first.
  void SetVehicle(PetVehicle* vc);
  PetVehicle* ConnectedVehicle() const;
  /// The seated vehicle's camera follow point, else CamOffset (else the cat).
  Transform* GetCamFollowTransform() const;

  /// Owner: moves the cat on every copy, leaving a vehicle first.
  void Teleport(const Vector3& pos, const Quaternion& rot);
  /// Owner: a teleport was sent and has not come back yet (in a room the
  /// call returns through the server; at most two seconds are waited for).
  bool TeleportPending() const;
  /// Owner: tells every player that this cat's player was caught.
  void GotCaught();
  void Teleport_RPC(const Vector3& pos, const Quaternion& rot, const net::MessageInfo& info);
  void Caught_RPC(const net::MessageInfo& info);

  static constexpr float kSpawnGrace = 2.0f;  ///< seconds after a spawn or teleport in which nobody catches the cat
  static constexpr float kBlinkRate = 8.0f;   ///< on/off switches per second of the body while it cannot be caught
  /// Not in its grace time after a spawn or teleport.
  bool IsCatchable() const;

  /// One physics step of a remote copy: shows the buffered stream's pose.
  void Interpolate();
  /// The remote-copy set-up done at creation in a room for a cat owned by
  /// another player: camera rig off, input off, body kinematic.
  void SetupRemoteCopy();

  void OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) override;

  // --- State, for the character menu, tests and tools ------------------------------
  net::NetworkView* View() const;
  /// Controlled by the local player (always offline; true without a view).
  bool IsMine() const;
  /// A copy of another player's cat: in a room and not owned locally.
  bool IsRemoteCopy() const;
  bool Grounded() const { return m_grounded; }
  float JumpTime() const { return m_jumpTime; }
  float JawValue() const { return m_jawValue; }
  bool JawRunning() const { return static_cast<bool>(CoJawAnim); }
  const Vector3& MoveInput() const { return m_input; }
  const Quaternion& DesiredSpineRotation() const { return m_desiredSpineRot; }
  const Quaternion& ActiveSpineRotation() const { return m_activeSpineRot; }
  float LastMeow() const { return m_lastMeow; }
  bool InterpolationStarted() const { return m_init; }
  const net::RemotePoseBuffer& Playback() const { return m_playback; }

  /// Where the cat's sounds go (the audio toolkit unless replaced; tests
  /// listen here). Null restores the toolkit.
  using SoundPlayer = std::function<void(std::string_view item, const Vector3& position)>;
  static void SetSoundPlayer(SoundPlayer player);

  // --- Lifecycle -----------------------------------------------------------------
  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  /// Whether a call of `method` may run: its sender owns this cat's view.
  bool FromOwner(const net::MessageInfo& info, const char* method) const;
  void ApplyJump();
  void ApplyMeow();
  void ApplyCaught();
  void ApplyTeleport(const Vector3& pos, const Quaternion& rot);
  /// A bone that this component rotates on top of whatever posed it this
  /// frame. When nothing re-posed the bone since our last write, we start
  /// again from the pose we found then, so the addition never piles up.
  struct AdditiveBone {
    Quaternion base = Quaternion::Identity();
    Quaternion written = Quaternion::Identity();
    bool hasWritten = false;
    void Apply(Transform& bone, const Quaternion& add);
  };

  void ApplyInstantiationData();
  void GroundTest();
  void UpdateBlobShadow();
  /// Blinks the body while the cat cannot be caught, then gives every renderer its own state back.
  void UpdateBlink();
  void PlaySound(std::string_view item, const Vector3& position) const;

  bool m_streamSeated = false;   ///< seated when the last update was read
  double m_teleportSentAt = -1;  ///< game time of an unanswered teleport, -1 none
  double m_safeUntil = 0;        ///< game time until which the cat cannot be caught
  bool m_blinking = false;       ///< the body is blinking; m_blinkSaved holds the renderers' own states
  std::vector<std::pair<Ref<MeshRenderer>, bool>> m_blinkSaved;
  bool m_interpSeated = false;    ///< seated when the copy last blended
  double m_seatChangedAt = -1e9;  ///< game time the reading side saw the seat change
  static constexpr double kSeatChangeWindow = 0.5;
  static constexpr float kSeatChangeJump = 2.5f;
  Ref<Component> m_connectedVehicle;  ///< the vehicle component the cat sits in (a PetVehicle)
  Ref<Animator> m_animator;
  Ref<Rigidbody> m_rb;
  Vector3 m_input;
  float m_jumpTime = 0.0f;
  float m_jawValue = 0.0f;
  RoutineHandle CoJawAnim;
  float m_lastMeow = 0.0f;
  Quaternion m_desiredSpineRot = Quaternion::Identity();
  Quaternion m_activeSpineRot = Quaternion::Identity();
  bool m_grounded = true;

  /// A remote copy's pose now, in the frame it streams in (seat or world).
  net::RemotePose ShownPose() const;
  net::RemotePoseBuffer m_playback;  ///< a remote copy's received stream
  bool m_init = false;

  AdditiveBone m_spineBone;
  AdditiveBone m_jawBone;
};

}  // namespace zb::game
