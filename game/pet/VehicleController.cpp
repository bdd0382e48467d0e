#include "game/pet/VehicleController.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetController.h"
#include "game/pet/PetInput.h"
#include "game/pet/VehicleDrive.h"
#include "game/session/GameManager.h"
#include "game/ui/GameplayMenu.h"
#include "net/Network.h"

namespace zb::game {

namespace vd = vehicle_drive;

namespace {

VehicleController::SoundPlayer& SoundHook() {
  static VehicleController::SoundPlayer hook;
  return hook;
}

PetController* LocalCat() { return GameManager::LocalCat(); }

int ViewIdOf(const PetController* pc) {
  net::NetworkView* v = pc ? pc->View() : nullptr;
  return v ? v->ViewID : 0;
}

/// A remote copy of a cat blends between streamed poses taken in the frame
/// it is in (world on foot, the seat's while seated). Seating or leaving
/// changes that frame; without a fresh pose in the new one the copy would
/// blend towards the old numbers read in the new frame (a seated copy flung
/// to the seat's offset of its old world position, a leaving one to near the
/// world origin) until its owner's next update. Hold it where it now is.
/// Whether `c` belongs to the object tree under `root`.
bool PartOf(const Collider* c, const Transform& root) {
  const Transform* t = c ? c->transform() : nullptr;
  return t && (t == &root || t->IsChildOf(&root));
}

/// Where a cat getting out goes: on free ground beside the vehicle, out of
/// its entry reach, facing away from it. The left side first, then the
/// right, the back and the front, each from just out of reach to a little
/// further (past a wide vehicle's own body). Never through a wall. False
/// when none of them is free.
bool ExitSpot(const Transform& vehicle, const Transform& cat, Vector3& pos, Quaternion& rot) {
  const Vector3 origin = vehicle.position();
  Vector3 fwd = vehicle.forward();
  fwd.y = 0;
  if (fwd.SqrMagnitude() < 1e-6f) fwd = Vector3::Forward();
  fwd = fwd.Normalized();
  const Vector3 right = Vector3::Cross(Vector3::Up(), fwd).Normalized();
  const uint32_t ground = PetCameraController::StaticWorldMask();
  for (const Vector3& dir : {-right, right, -fwd, fwd}) {
    for (float d = vd::kExitDistance; d <= vd::kExitDistanceMax + 1e-4f; d += vd::kExitDistanceStep) {
      const Vector3 spot = origin + dir * d;
      auto floor = Physics::Raycast(spot + Vector3::Up() * vd::kExitProbeHeight, Vector3::Down(),
                                    vd::kExitProbeHeight + vd::kExitDrop, ground);
      if (!floor || PartOf(floor->collider, vehicle)) continue;  // no ground here, or on the vehicle itself
      const Vector3 body = floor->point + Vector3::Up() * vd::kExitBodyHeight;
      if (body.y > origin.y + vd::kExitStepUp) continue;  // on top of something
      // The way from the vehicle's side to the spot is open: the first thing
      // met looking back from the spot is the vehicle.
      const Vector3 from = origin + Vector3::Up() * vd::kExitBodyHeight;
      if (auto wall = Physics::Linecast(body, from, ground); wall && !PartOf(wall->collider, vehicle)) break;
      bool blocked = false;
      for (Collider* c : Physics::OverlapSphere(body, vd::kExitClearance))
        if (!c->isTrigger() && !PartOf(c, vehicle) && !PartOf(c, cat)) blocked = true;
      if (blocked) continue;
      pos = floor->point + Vector3::Up() * vd::kExitFeet;
      rot = Quaternion::LookRotation(dir);
      return true;
    }
  }
  return false;
}

void HoldRemoteCopyHere(PetController* pc, const net::MessageInfo& info) {
  if (!pc->IsRemoteCopy()) return;
  Transform* t = pc->transform();
  const bool seated = pc->HasVehicle();
  net::NetworkStream hold(std::vector<net::Value>{net::Value(net::ToWire(seated ? t->localPosition() : t->position())),
                                                  net::Value(net::ToWire(seated ? t->localRotation() : t->rotation())),
                                                  net::Value(net::ToWire(pc->MoveInput()))});
  pc->OnSerializeView(hold, info);
}

}  // namespace

// =============================================================================
// Lookups
// =============================================================================

net::NetworkView* VehicleController::View() const { return GetComponent<net::NetworkView>(); }

bool VehicleController::IsMine() const {
  net::NetworkView* v = View();
  return !v || v->IsMine();
}

PetController* VehicleController::SeatedPet() const { return m_seatedPet.Get(); }

int VehicleController::LocalActor() {
  const net::Player* p = net::Network::LocalPlayer();
  return p ? p->ActorNumber : 0;
}

void VehicleController::SetSoundPlayer(SoundPlayer player) { SoundHook() = std::move(player); }

// =============================================================================
// Lifecycle
// =============================================================================

void VehicleController::Awake() {
  m_rb = GetComponent<Rigidbody>();
  m_wasMine = IsMine();
  if (Rigidbody* rb = m_rb.Get(); rb && !m_wasMine) rb->SetIsKinematic(true);
  UpdateEnginePitch();
}

void VehicleController::FollowOwnership() {
  const bool mine = IsMine();
  if (mine == m_wasMine) return;
  m_wasMine = mine;
  Rigidbody* rb = m_rb.Get();
  if (!mine) {
    // The stream places the body from now on: kinematic, so nothing it
    // meets between two placements gives it a speed of its own. It holds
    // still until the new owner's first update instead of gliding towards
    // one streamed before this copy owned it.
    m_init = false;
    if (rb) rb->SetIsKinematic(true);
    return;
  }
  // Ours now: the body goes on from the last pose played back, at the
  // speed the stream moved it (never faster than it can drive).
  Vector3 v = m_init ? m_playback.Velocity() : Vector3::Zero();
  if (v.Magnitude() > vd::kTopSpeed) v = v.Normalized() * vd::kTopSpeed;
  m_init = false;
  m_playback.Clear();
  if (rb) {
    rb->SetIsKinematic(false);
    rb->SetVelocity(v);
    rb->SetAngularVelocity(Vector3::Zero());
  }
}

void VehicleController::Start() { DeclareTakeover(); }

void VehicleController::DeclareTakeover() {
  // The room server treats a scene view it was never told about as fixed to
  // the master client, which would refuse every driver's takeover. The
  // master tells it once; a repeat only restates the rule.
  net::NetworkView* v = View();
  if (!v || !v->IsSceneView() || v->ViewID <= 0 || v->OwnershipTransfer != net::OwnershipOption::Takeover) return;
  if (net::Network::OfflineMode() || !net::Network::InRoom() || !net::Network::IsMasterClient()) return;
  if (net::RoomClient* client = net::Network::Client())
    client->DeclareSceneViews({v->ViewID}, net::OwnershipOption::Takeover);
}

void VehicleController::OnDestroy() {
  // The seat's cat is a child of ours and goes with us; only a count and a
  // pending request remain, and they go with this component.
  m_seatedPet.Reset();
}

// =============================================================================
// Frame
// =============================================================================

void VehicleController::Update() {
  const float dt = Time::DeltaTime();
  UpdateEnginePitch();

  FollowOwnership();
  if (!IsMine()) Interpolate();

  UpdateWheels();

  m_promptWanted = false;
  FollowRoomSeat();
  if (m_isInVehicle) return;
  if (m_occupiedSeats == 0) m_input = vd::RunDown(m_input, dt);
  EntryCheck();
}

void VehicleController::UpdateEnginePitch() {
  AudioSource* engine = AudioEngine.Get();
  // Drawn every frame, heard or not, so the random stream does not depend on
  // which vehicles carry a sound.
  const float flutter = Random::Range(0.0f, vd::kPitchFlutter);
  if (!engine) return;
  const bool occupied = m_occupiedSeats > 0;
  Rigidbody* rb = m_rb.Get();
  const float speed = occupied && rb ? rb->velocity().Magnitude() : 0.0f;
  const float target = vd::EnginePitchTarget(speed, occupied, flutter);
  engine->SetPitch(math::StepTowards(engine->pitch(), target, vd::kPitchRate * Time::DeltaTime()));
}

void VehicleController::UpdateWheels() {
  const float dt = Time::DeltaTime();
  Rigidbody* rb = m_rb.Get();
  const float speed = rb ? rb->velocity().Magnitude() : 0.0f;
  const Quaternion spin = Quaternion::Euler(vd::WheelSpin(m_input.z, speed) * dt, 0.0f, 0.0f);
  for (const Ref<Transform>* wheel : {&FrontLeftWheel, &FrontRightWheel, &RearLeftWheel, &RearRightWheel})
    if (Transform* w = wheel->Get()) w->SetLocalRotation((w->localRotation() * spin).Normalized());
  const Quaternion steer = Quaternion::Euler(0.0f, m_input.x * vd::kSteerAngle, 0.0f);
  for (const Ref<Transform>* pivot : {&FrontLeftWheelPivot, &FrontRightWheelPivot})
    if (Transform* p = pivot->Get()) p->SetLocalRotation(steer);
}

void VehicleController::EntryCheck() {
  PetController* c = LocalCat();
  if (!c || c->HasVehicle()) return;
  const float distSq = (c->transform()->position() - transform()->position()).SqrMagnitude();
  if (distSq >= vd::kEnterDistanceSq) return;
  // Shown also while another cat drives it; getting in is then refused.
  m_promptWanted = true;
  if (GameplayMenu* menu = GameManager::Instance()->GameMenu.Get()) menu->ToggleDriveCanvas(true);
  if (PetInput* in = c->UserInput(); in && in->IsJump()) LocalEnterVehicle();
}

void VehicleController::FixedUpdate() {
  FollowOwnership();
  Rigidbody* rb = m_rb.Get();
  // A copy that does not own the view drives nothing: the stream places it.
  if (!rb || !IsMine()) return;
  const float dt = Time::DeltaTime();
  const Vector3 v = vd::StepVelocity(rb->velocity(), rb->rotation(), m_input.z, dt);
  rb->SetVelocity(v);
  rb->SetAngularVelocity(Vector3::Zero());
  const float yaw = vd::SteerYaw(m_input.x, m_input.z, v.Magnitude());
  // Turning from the transform's rotation keeps a pose a script gave it
  // since the last step (the velocity read above synced the body to it).
  if (yaw != 0.0f) rb->MoveRotation(transform()->rotation() * Quaternion::Euler(0.0f, yaw, 0.0f));
}

// =============================================================================
// Input, horn, leaving
// =============================================================================

void VehicleController::SetInput(const Vector3& movement) {
  m_input = vd::SmoothInput(m_input, movement, Time::DeltaTime());
}

void VehicleController::LocalEnterVehicle() {
  PetController* c = LocalCat();
  if (!c || c->HasVehicle() || m_occupiedSeats > 0) return;
  net::NetworkView* view = View();
  const int catViewId = ViewIdOf(c);
  if (!view || catViewId <= 0) {
    Log::Write(LogLevel::Error, gameObject()->Path(),
               "Cannot take a seat: the vehicle or the cat has no network view id.");
    return;
  }
  m_vehicleEnterTime = static_cast<float>(Time::GameTime());
  m_isInVehicle = true;
  m_requestViewId = catViewId;
  // The stream comes from the driver from now on.
  if (view->OwnershipTransfer == net::OwnershipOption::Takeover) view->RequestOwnership();
  view->RPC("RequestSeat", net::RpcTarget::All, {net::Value(int32_t(0)), net::Value(int32_t(catViewId))});
}

void VehicleController::Jump() { LocalLeaveVehicle(); }

void VehicleController::LocalLeaveVehicle() {
  PetController* c = LocalCat();
  if (!c || !c->HasVehicle()) return;
  // The press that got the cat in must not also let it out.
  if (static_cast<float>(Time::GameTime()) - m_vehicleEnterTime < vd::kLeaveDelay) return;
  ForcedLocalLeaveVehicle();
}

void VehicleController::ForcedLocalLeaveVehicle() {
  m_isInVehicle = false;
  const int catViewId = m_requestViewId > 0 ? m_requestViewId : ViewIdOf(LocalCat());
  net::NetworkView* view = View();
  if (!view || catViewId <= 0) return;
  view->RPC("LeaveSeat", net::RpcTarget::All, {net::Value(int32_t(0)), net::Value(int32_t(catViewId))});
}

void VehicleController::LocalHorn() {
  if (net::NetworkView* view = View()) view->RPC("Horn_RPC", net::RpcTarget::All);
}

void VehicleController::UnseatPet(PetController* pc) {
  // One seat: whoever is destroyed in it frees it.
  PublishSeat(pc, 0);
  m_seatedFromRoom = false;
  if (m_occupiedSeats > 0) --m_occupiedSeats;
  if (m_requestViewId != 0 && m_requestViewId == m_seatedViewId) {
    m_isInVehicle = false;
    m_requestViewId = 0;
  }
  m_seatedPet.Reset();
  m_seatedViewId = 0;
}

// =============================================================================
// Remote procedures
// =============================================================================

PetController* VehicleController::FindPet(int viewID, int senderActor, const char* procedure) const {
  net::NetworkView* v = viewID > 0 ? net::Network::GetView(viewID) : nullptr;
  PetController* pc = v ? v->GetComponent<PetController>() : nullptr;
  if (!pc) {
    Log::Warning("{}: {} for view {}, which is no cat; ignored.", gameObject()->Path(), procedure, viewID);
    return nullptr;
  }
  // A player seats and unseats only their own cat.
  if (v->OwnerActorNr() != senderActor) {
    Log::Warning("{}: {} from actor {} for the cat of actor {}; ignored.", gameObject()->Path(), procedure, senderActor,
                 v->OwnerActorNr());
    return nullptr;
  }
  return pc;
}

void VehicleController::RequestSeat(int seatId, int viewID, const net::MessageInfo& info) {
  const bool ours = m_requestViewId != 0 && viewID == m_requestViewId;
  PetController* pc = nullptr;
  if (seatId < 0 || seatId >= kSeatCount)
    Log::Warning("{}: RequestSeat for seat {} of {}; ignored.", gameObject()->Path(), seatId, kSeatCount);
  else
    pc = FindPet(viewID, info.SenderActor, "RequestSeat");
  // Every copy sees the room's calls in one order: the first request for a
  // free seat wins everywhere, and a later one is refused while it is taken.
  if (pc && (m_occupiedSeats > 0 || pc->HasVehicle())) pc = nullptr;
  m_callsSeenInEntry = net::Network::RoomEntries();
  m_seatedFromRoom = false;
  if (!pc) {
    if (ours) UndoLocalEntry();
    return;
  }
  SeatHere(pc, viewID);
  if (ours) m_isInVehicle = true;
  HoldRemoteCopyHere(pc, info);
  if (net::NetworkView* v = View()) PublishSeat(pc, v->ViewID);
}

void VehicleController::SeatHere(PetController* pc, int viewID) {
  pc->SetVehicle(this);
  Transform* t = pc->transform();
  t->SetParent(Seat ? Seat.Get() : transform(), false);
  t->SetLocalPosition(Vector3::Zero());
  t->SetLocalRotation(Quaternion::Identity());
  ++m_occupiedSeats;
  m_seatedPet = pc;
  m_seatedViewId = viewID;
}

void VehicleController::PublishSeat(const PetController* pc, int vehicleViewId) const {
  net::NetworkView* cat = pc ? pc->View() : nullptr;
  if (!cat || net::Network::OfflineMode() || !net::Network::InRoom() || cat->OwnerActorNr() != LocalActor()) return;
  net::Hashtable seat;
  seat.Set(std::string(kSeatProperty), vehicleViewId > 0 ? net::Value(int32_t(vehicleViewId)) : net::Value());
  net::Network::SetPlayerCustomProperties(seat);
}

void VehicleController::FollowRoomSeat() {
  net::NetworkView* view = View();
  const net::Room* room = net::Network::CurrentRoom();
  if (!view || view->ViewID <= 0 || !room || net::Network::OfflineMode() || !net::Network::InRoom() ||
      m_callsSeenInEntry == net::Network::RoomEntries())
    return;
  PetController* wanted = nullptr;
  for (const net::Player& p : room->Players) {
    if (p.IsLocal || net::ValueAsInt(p.CustomProperties.Find(std::string_view(kSeatProperty)), 0) != view->ViewID)
      continue;
    for (PetController* pc : PetController::AllPets)
      if (net::NetworkView* v = pc->View(); v && v->OwnerActorNr() == p.ActorNumber) wanted = pc;
  }
  PetController* seated = m_seatedPet.Get();
  if (wanted == seated) return;
  if (seated && m_seatedFromRoom) {
    UnseatHere(seated);
    seated = nullptr;
  }
  if (wanted && !seated && m_occupiedSeats == 0 && !wanted->HasVehicle()) {
    SeatHere(wanted, ViewIdOf(wanted));
    m_seatedFromRoom = true;
  }
}

void VehicleController::UndoLocalEntry() {
  m_isInVehicle = false;
  m_requestViewId = 0;
  // Our takeover may have reached the room after the winner's: hand the
  // stream back to the player who sits in the seat.
  net::NetworkView* view = View();
  PetController* driver = m_seatedPet.Get();
  net::NetworkView* driverView = driver ? driver->View() : nullptr;
  if (!view || !driverView) return;
  const int driverActor = driverView->OwnerActorNr();
  const int local = LocalActor();
  if (driverActor > 0 && driverActor != local && view->OwnerActorNr() == local) view->TransferOwnership(driverActor);
}

void VehicleController::LeaveSeat(int seatId, int viewID, const net::MessageInfo& info) {
  if (seatId < 0 || seatId >= kSeatCount) {
    Log::Warning("{}: LeaveSeat for seat {} of {}; ignored.", gameObject()->Path(), seatId, kSeatCount);
    return;
  }
  PetController* pc = FindPet(viewID, info.SenderActor, "LeaveSeat");
  if (!pc) return;
  m_callsSeenInEntry = net::Network::RoomEntries();
  m_seatedFromRoom = false;
  if (pc != m_seatedPet.Get()) {
    Log::Warning("{}: LeaveSeat for view {}, which does not sit here; ignored.", gameObject()->Path(), viewID);
    return;
  }
  // Only the local player's own leaving ends its stay; another cat getting
  // out does not cancel a request of ours that is on its way.
  if (viewID == m_requestViewId) {
    m_isInVehicle = false;
    m_requestViewId = 0;
  }
  UnseatHere(pc);
  HoldRemoteCopyHere(pc, info);
  PublishSeat(pc, 0);
}

void VehicleController::UnseatHere(PetController* pc) {
  Transform* t = pc->transform();
  t->SetParent(nullptr, true);
  Vector3 pos;
  Quaternion rot;
  if (ExitSpot(*transform(), *t, pos, rot))
    t->SetPositionAndRotation(pos, rot);
  else
    t->SetPosition(transform()->position() + Vector3::Up() * vd::kExitLift);  // boxed in: out over the top
  if (m_occupiedSeats > 0) --m_occupiedSeats;
  m_seatedPet.Reset();
  m_seatedViewId = 0;
  m_seatedFromRoom = false;
  pc->SetVehicle(nullptr);  // upright, and a further 0.25 up
}

void VehicleController::Horn_RPC(const net::MessageInfo& info) {
  // Only the player whose cat sits here honks.
  PetController* driver = m_seatedPet.Get();
  net::NetworkView* dv = driver ? driver->View() : nullptr;
  if (!dv || dv->OwnerActorNr() != info.SenderActor) {
    Log::Warning("{}: Horn_RPC from actor {}, who is not driving; ignored.", gameObject()->Path(), info.SenderActor);
    return;
  }
  const Vector3 pos = transform()->position();
  if (SoundHook())
    SoundHook()("Vehicle_Horn", pos);
  else
    AudioToolkit::Play("Vehicle_Horn", pos);
}

// =============================================================================
// State stream and interpolation
// =============================================================================

void VehicleController::OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) {
  (void)info;
  Transform* t = transform();
  if (stream.IsWriting()) {
    if (!IsMine()) return;
    stream.SendNext(t->position());
    stream.SendNext(t->rotation());
    return;
  }
  // From a peer: a 3-vector and a quaternion, finite, a real rotation; a
  // short, mistyped or non-finite update is dropped whole.
  const auto* pos = stream.ReceiveNext().TryGet<net::Vec3>();
  const auto* rot = stream.ReceiveNext().TryGet<net::Quat>();
  if (!pos || !rot) return;
  const Vector3 p = net::FromWire(*pos);
  Quaternion q;
  if (!Finite(p) || !SaneRotation(net::FromWire(*rot), q)) return;
  // The first update (again after a handover) is glided to from where the
  // copy is.
  if (!m_init) m_playback.Reset({t->position(), t->rotation(), {}});
  m_playback.Push({p, q, {}}, net::SendInterval());
  m_init = true;
}

void VehicleController::Interpolate() {
  if (!m_init) return;
  const net::RemotePose shown = m_playback.Sample();
  transform()->SetPositionAndRotation(shown.position, shown.rotation);
  m_playback.Advance(Time::DeltaTime());
}

// =============================================================================
// Data
// =============================================================================

void VehicleController::Reflect(FieldVisitor& v) {
  v.Field("CamFollow", CamFollow);
  v.Field("AudioEngine", AudioEngine);
  v.Field("Seat", Seat);
  v.Field("FrontLeftWheelPivot", FrontLeftWheelPivot);
  v.Field("FrontRightWheelPivot", FrontRightWheelPivot);
  v.Field("FrontLeftWheel", FrontLeftWheel);
  v.Field("FrontRightWheel", FrontRightWheel);
  v.Field("RearLeftWheel", RearLeftWheel);
  v.Field("RearRightWheel", RearRightWheel);
  v.Rpc("RequestSeat", &VehicleController::RequestSeat);
  v.Rpc("LeaveSeat", &VehicleController::LeaveSeat);
  v.Rpc("Horn_RPC", &VehicleController::Horn_RPC);
}

}  // namespace zb::game
