#pragma once
// A small vehicle a cat can climb into and drive: a networked level object
// with a rigid body, one seat, four wheels (the front two on steering
// pivots), an engine loop whose pitch follows the speed, and a horn.
//
// The local cat gets in by standing next to it and pressing jump, drives it
// with the stick, honks with meow and gets out with jump. Seating goes to
// every player through the "RequestSeat" and "LeaveSeat" procedures; the
// driver takes over the vehicle's network view, so the pose stream comes
// from the driver and every other copy plays it back (net/RemotePose.h).
//
// Seat requests are decided by the order the room delivers them in, which
// is the same on every copy: the first request for a free seat wins, a
// later one is refused while the seat is taken, and the refused player's
// own copy undoes its entry (see docs/vehicles.md).
//
// A player who joins (or rejoins) later has not seen those calls. So the
// seated cat's player also keeps the seat in its player properties
// (kSeatProperty = the vehicle's view id), which the room hands to
// latecomers; until this copy sees a seating call of its own, it seats and
// unseats remote cats as those properties say.

#include <functional>
#include <string_view>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "game/pet/PetVehicle.h"
#include "net/NetworkView.h"
#include "net/RemotePose.h"

namespace zb {
class AudioSource;
class Rigidbody;
}  // namespace zb

namespace zb::game {

class PetController;

class VehicleController : public Behaviour, public net::NetworkObservable, public PetVehicle {
  ZB_COMPONENT(VehicleController)

 public:
  // --- Designer fields ------------------------------------------------------------
  Ref<Transform> CamFollow;            ///< camera follow point while seated; its local pose becomes the cat's CamOffset
  Ref<AudioSource> AudioEngine;        ///< engine loop; its pitch follows the speed
  Ref<Transform> Seat;                 ///< parent of the seated cat
  Ref<Transform> FrontLeftWheelPivot;  ///< steering pivot (turns about its local y)
  Ref<Transform> FrontRightWheelPivot;  ///< steering pivot (turns about its local y)
  Ref<Transform> FrontLeftWheel;        ///< spun about its local x
  Ref<Transform> FrontRightWheel;       ///< spun about its local x
  Ref<Transform> RearLeftWheel;         ///< spun about its local x
  Ref<Transform> RearRightWheel;        ///< spun about its local x

  static constexpr int kSeatCount = 1;  ///< seats per vehicle; seat ids are 0..kSeatCount-1
  /// Player property naming the vehicle (its view id) the player's cat sits in.
  static constexpr const char* kSeatProperty = "seat";

  // --- Interface (the cat calls these through PetVehicle) ---------------------------
  Component* VehicleComponent() override { return this; }
  Transform* CamFollowTransform() override { return CamFollow.Get(); }
  /// The seated cat's smoothed input: each component clamped to [-1, 1],
  /// then followed at 5 per second.
  void SetInput(const Vector3& movement) override;
  /// Jump while seated: leaves, unless the press is the one that got in.
  void Jump() override;
  /// Honks on every copy (the cat applies the meow's limit first).
  void LocalHorn() override;
  /// Leaves at once: "LeaveSeat" for the local cat on every copy.
  void ForcedLocalLeaveVehicle() override;
  /// A seated cat is being destroyed: its seat is free again.
  void UnseatPet(PetController* pc) override;

  /// The local cat asks to get in (the entry check's jump does this).
  void LocalEnterVehicle();
  void LocalLeaveVehicle();

  // --- Remote procedures (listed in Reflect; the vehicle's view runs them) ----------
  /// Seats the cat of view `viewID` if the seat is free, on every copy in the
  /// room's one order. `info.SenderActor` must be the cat's owner.
  void RequestSeat(int seatId, int viewID, const net::MessageInfo& info);
  /// Lets the seated cat of `viewID` out, 1.25 units above the origin.
  void LeaveSeat(int seatId, int viewID, const net::MessageInfo& info);
  /// Plays "Vehicle_Horn" here; only the driver's player may honk.
  void Horn_RPC(const net::MessageInfo& info);

  void OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) override;
  /// One frame of a copy not owned locally towards the last streamed pose.
  void Interpolate();

  // --- State, for the screens, tests and tools ------------------------------------------
  net::NetworkView* View() const;
  /// This copy writes the stream (always offline; true without a view).
  bool IsMine() const;
  int OccupiedSeats() const { return m_occupiedSeats; }
  bool IsInVehicle() const { return m_isInVehicle; }
  PetController* SeatedPet() const;
  const Vector3& DriveInput() const { return m_input; }
  bool InterpolationStarted() const { return m_init; }
  const net::RemotePoseBuffer& Playback() const { return m_playback; }
  /// The entry check of the last frame asked for the drive prompt.
  bool DrivePromptWanted() const { return m_promptWanted; }

  /// Where the horn goes (the audio toolkit unless replaced; tests listen
  /// here). Null restores the toolkit.
  using SoundPlayer = std::function<void(std::string_view item, const Vector3& position)>;
  static void SetSoundPlayer(SoundPlayer player);

  // --- Lifecycle -----------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void DeclareTakeover();
  /// Ownership changed since the last look: a copy that follows the stream
  /// has a kinematic body; one that became the owner drives on from the
  /// pose and speed played back last.
  void FollowOwnership();
  void UpdateEnginePitch();
  void UpdateWheels();
  void EntryCheck();
  /// Our own request was refused: back to what we had before asking.
  void UndoLocalEntry();
  /// Puts `pc` (view `viewID`) into the seat / takes the seated cat out, on this copy only.
  void SeatHere(PetController* pc, int viewID);
  void UnseatHere(PetController* pc);
  /// Tells the room where the local player's cat sits (0: nowhere).
  void PublishSeat(const PetController* pc, int vehicleViewId) const;
  /// Until this copy has seen a seating call since the room was entered,
  /// the seat follows the other players' seat properties.
  void FollowRoomSeat();
  PetController* FindPet(int viewID, int senderActor, const char* procedure) const;
  static int LocalActor();

  int m_occupiedSeats = 0;
  bool m_isInVehicle = false;
  Ref<Rigidbody> m_rb;
  Vector3 m_input;
  float m_vehicleEnterTime = 0.0f;
  net::RemotePoseBuffer m_playback;  ///< a remote copy's received stream
  bool m_init = false;

  Ref<PetController> m_seatedPet;  ///< the cat in the seat, whoever's it is
  int m_seatedViewId = 0;          ///< its view id (kept: a cat being destroyed may have lost its view already)
  int m_requestViewId = 0;         ///< view id of the local cat this copy asked to seat (0: none pending or seated)
  bool m_wasMine = true;           ///< ownership as of the last look (FollowOwnership)
  bool m_promptWanted = false;
  uint32_t m_callsSeenInEntry = 0;  ///< Network::RoomEntries() when a seating call last ran here
  bool m_seatedFromRoom = false;    ///< the seated cat was put there by FollowRoomSeat
};

}  // namespace zb::game
