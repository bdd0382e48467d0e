#include "game/pet/PetController.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics/Layers.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/pet/CameraShake.h"
#include "game/pet/MeowRing.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetHats.h"
#include "game/pet/PetInput.h"
#include "game/pet/PetVehicle.h"
#include "game/pet/SkinLibrary.h"
#include "game/session/GameManager.h"
#include "game/world/LocationRadar.h"
#include "net/Network.h"

namespace zb::game {

namespace {

PetController::SoundPlayer& SoundHook() {
  static PetController::SoundPlayer hook;
  return hook;
}

Vector3 ClampEach(const Vector3& v, float lo, float hi) {
  return {std::clamp(v.x, lo, hi), std::clamp(v.y, lo, hi), std::clamp(v.z, lo, hi)};
}

}  // namespace

// =============================================================================
// Lookups
// =============================================================================

net::NetworkView* PetController::View() const { return GetComponent<net::NetworkView>(); }

bool PetController::IsMine() const {
  net::NetworkView* v = View();
  return !v || v->IsMine();
}

bool PetController::IsRemoteCopy() const { return net::Network::InRoom() && !IsMine(); }

PetInput* PetController::UserInput() const { return PetUserInput.Get(); }

PetVehicle* PetController::ConnectedVehicle() const { return dynamic_cast<PetVehicle*>(m_connectedVehicle.Get()); }

bool PetController::HasVehicle() const { return ConnectedVehicle() != nullptr; }

Transform* PetController::GetCamFollowTransform() const {
  if (PetVehicle* vc = ConnectedVehicle())
    if (Transform* f = vc->CamFollowTransform()) return f;
  if (Transform* t = CamOffset.Get()) return t;
  return transform();
}

void PetController::SetSoundPlayer(SoundPlayer player) { SoundHook() = std::move(player); }

void PetController::PlaySound(std::string_view item, const Vector3& position) const {
  if (SoundHook())
    SoundHook()(item, position);
  else
    AudioToolkit::Play(item, position);
}

// =============================================================================
// Lifecycle
// =============================================================================

void PetController::Awake() {
  m_animator = GetComponent<Animator>();
  m_rb = GetComponent<Rigidbody>();
  if (IsRemoteCopy()) SetupRemoteCopy();
}

void PetController::SetupRemoteCopy() {
  if (PetCameraController* cam = GetComponentInChildren<PetCameraController>(true)) cam->gameObject()->SetActive(false);
  if (PetInput* in = GetComponentInChildren<PetInput>(true)) in->SetEnabled(false);
  if (Rigidbody* rb = m_rb.Get()) rb->SetIsKinematic(true);
}

void PetController::OnEnable() {
  std::vector<PetController*>& all = WorldList<PetController>::Of(*this);
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void PetController::Start() {
  ApplyInstantiationData();
  m_safeUntil = Time::GameTime() + kSpawnGrace;
  if (Rigidbody* rb = m_rb.Get()) {
    rb->SetVelocity(Vector3::Zero());
    rb->SetAngularVelocity(Vector3::Zero());
  }
}

void PetController::ApplyInstantiationData() {
  net::NetworkView* view = View();
  if (view && view->HasInstantiationData() && !view->InstantiationData().empty()) {
    // The data comes from the owner's peer: [skin index, hat id], both int32.
    const net::ObjectArray& data = view->InstantiationData();
    bool ok = false;
    int skin = net::ValueAsInt(&data[0], 0, &ok);
    if (ok)
      SetSkin(skin);
    else
      Log::Write(LogLevel::Warning, gameObject()->Path(), "Instantiation data: the skin index is not an integer.");
    if (data.size() >= 2) {
      int hat = net::ValueAsInt(&data[1], 0, &ok);
      if (!ok)
        Log::Write(LogLevel::Warning, gameObject()->Path(), "Instantiation data: the hat id is not an integer.");
      else if (PetHats* hats = Hats.Get())
        hats->SetHat(hat);
    }
    return;
  }
  if (net::Network::InRoom()) Log::Write(LogLevel::Error, gameObject()->Path(), "No InstantiationData.");
}

void PetController::OnDisable() {
  // Deactivation stops our routines; a jaw left half open would never close
  // and never open again.
  CoJawAnim = {};
  m_jawValue = 0.0f;
}

void PetController::OnDestroy() {
  std::erase(WorldList<PetController>::Of(*this), this);
  if (PetVehicle* vc = ConnectedVehicle()) vc->UnseatPet(this);
  m_connectedVehicle.Reset();
}

// =============================================================================
// Input, physics step, frame
// =============================================================================

void PetController::SetMoveInput(const Vector3& movement) {
  const Vector3 clamped = ClampEach(movement, -1.0f, 1.0f);
  m_input = math::StepTowards(m_input, clamped, kInputRate * Time::DeltaTime());
  if (PetVehicle* vc = ConnectedVehicle()) vc->SetInput(m_input);
}

void PetController::FixedUpdate() {
  if (!IsMine()) Interpolate();

  const float lean = m_input.x * RotateSpeed * SPINEVAL;
  m_desiredSpineRot = Quaternion::Euler(0.0f, lean, -0.1f * lean);

  if (HasVehicle()) return;

  Transform* t = transform();
  const Quaternion turned = t->rotation() * Quaternion::Euler(0.0f, m_input.x * RotateSpeed, 0.0f);
  if (Rigidbody* rb = m_rb.Get()) {
    // Keep the vertical speed (gravity, jumps); drive along the facing only,
    // so any sideways speed is gone after every step.
    const float vy = rb->velocity().y;
    rb->SetVelocity(rb->rotation() * Vector3(0.0f, vy, m_input.z * MoveSpeed));
    // The body's pending move would win over a pose a script just gave the
    // transform (a teleport, a remote copy's blend); hand that pose along.
    rb->MovePosition(t->position());
    rb->MoveRotation(turned);
  } else {
    t->SetRotation(turned);
  }

  GroundTest();
}

void PetController::GroundTest() {
  const bool wasGrounded = m_grounded;
  const Vector3 start = transform()->position() + Vector3::Up() * Offset;
  m_grounded = Physics::SphereCast(start, kProbeRadius, Vector3::Down(), kProbeDistance).has_value();
  if (!wasGrounded && m_grounded) {
    if (ParticleSystem* dust = PsLandFX.Get()) dust->Play();
    if (CameraShake* shake = ShakeFX.Get()) shake->Shake(1.0f);
  }
}

void PetController::Update() {
  Animator* anim = m_animator.Get();
  const float dt = Time::DeltaTime();
  if (HasVehicle()) {
    if (anim) {
      anim->SetFloat("Speed", 0.0f);
      anim->SetBool("Grounded", true);
      anim->SetBool("Jumping", false);
    }
    return;
  }
  if (anim) {
    // Turning in place walks the legs at up to half speed.
    const float speed = std::clamp(m_input.z + std::min(std::fabs(m_input.x), 0.5f), -1.0f, 1.0f);
    anim->SetFloat("Speed", speed, kSpeedDamping, dt);
    anim->SetBool("Grounded", m_grounded);
    anim->SetBool("Jumping", m_jumpTime > 0.0f || !m_grounded);
  }
  if (m_jumpTime > 0.0f) m_jumpTime -= dt;
}

void PetController::AdditiveBone::Apply(Transform& bone, const Quaternion& add) {
  Quaternion current = bone.localRotation();
  if (hasWritten && current == written) current = base;  // nothing re-posed it since our last write
  base = current;
  bone.SetLocalRotation(current * add);
  written = bone.localRotation();  // as the transform stores it, for the exact test above
  hasWritten = true;
}

void PetController::LateUpdate() {
  const float dt = Time::DeltaTime();
  m_activeSpineRot = math::TurnTowards(m_activeSpineRot, m_desiredSpineRot, kSpineTurnRate * dt);
  if (Transform* spine = Spine.Get()) m_spineBone.Apply(*spine, m_activeSpineRot);
  if (Transform* jaw = Jaw.Get()) m_jawBone.Apply(*jaw, Quaternion::Euler(m_jawValue, 0.0f, 0.0f));
  UpdateBlobShadow();
  UpdateBlink();
}

bool PetController::IsCatchable() const { return Time::GameTime() >= m_safeUntil; }

void PetController::UpdateBlink() {
  if (IsCatchable()) {
    if (!m_blinking) return;
    for (auto& [r, was] : m_blinkSaved)
      if (MeshRenderer* mr = r.Get()) mr->SetEnabled(was);
    m_blinkSaved.clear();
    m_blinking = false;
    return;
  }
  if (!m_blinking) {
    // The body's parts blink; hats, the meow ring and anything else keep
    // their own showing and hiding (a hat put on meanwhile must stay on).
    auto keep = [this](MeshRenderer* mr) {
      if (mr) m_blinkSaved.push_back({mr, mr->enabled()});
    };
    keep(PetMeshRenderer.Get());
    for (auto* list : {&FurRenderers, &PointRenderers, &StripeRenderers, &LightRenderers})
      for (const Ref<MeshRenderer>& r : *list) keep(r.Get());
    m_blinking = true;
  }
  const double left = m_safeUntil - Time::GameTime();
  const bool shown = static_cast<int64_t>(left * kBlinkRate) % 2 == 0;
  for (auto& [r, was] : m_blinkSaved)
    if (MeshRenderer* mr = r.Get()) mr->SetEnabled(was && shown);
}

void PetController::UpdateBlobShadow() {
  Transform* shadow = BlobShadow.Get();
  if (!shadow || !shadow->gameObject()->activeInHierarchy()) return;
  const Vector3 start = transform()->position() + Vector3::Up() * Offset;
  // Cats (this one included: the probe starts inside its own collider's
  // reach) are no ground to lie on.
  auto hit = Physics::Raycast(start, Vector3::Down(), kShadowReach,
                              Layers::DefaultQueryMask() & ~Layers::MaskOf(Layers::NameToIndex("Player")));
  if (!hit) return;  // nothing below: the shadow stays where it was
  const Vector3 own = shadow->position();
  shadow->SetPosition(Vector3(own.x, hit->point.y, own.z) + Vector3::Up() * kShadowLift);
  const float s = std::clamp(hit->distance + 1.0f, 1.0f, 1.75f);
  shadow->SetLocalScale(Vector3(0.4f * s, 0.225f * s, 0.1f * s));
}

// =============================================================================
// Skin
// =============================================================================

void PetController::SetSkin(int index) {
  SkinLibrary* lib = SkinLib.Get();
  if (!lib) return;
  const SkinLibraryEntry* skin = lib->Find(index);
  if (!skin) {
    Log::Write(LogLevel::Warning, gameObject()->Path(),
               fmt::format("Skin {} is outside 0..{}; keeping the current skin.", index, lib->Count() - 1));
    return;
  }
  auto paint = [](const Ref<MeshRenderer>& r, const Material& m) {
    if (MeshRenderer* mr = r.Get()) mr->SetMaterial(m);
  };
  paint(PetMeshRenderer, skin->material);
  for (auto& r : FurRenderers) paint(r, skin->material);
  for (auto& r : PointRenderers) paint(r, skin->Points);
  for (auto& r : StripeRenderers) paint(r, skin->Stripes);
  for (auto& r : LightRenderers) paint(r, skin->Light);
}

// =============================================================================
// Jump and meow
// =============================================================================

void PetController::LocalJump() {
  if (PetVehicle* vc = ConnectedVehicle()) {
    vc->Jump();
    return;
  }
  if (!m_grounded || m_jumpTime > 0.0f) return;
  if (net::NetworkView* v = View())
    v->RPC("Jump_RPC", net::RpcTarget::All);
  else
    ApplyJump();
}

bool PetController::FromOwner(const net::MessageInfo& info, const char* method) const {
  const net::NetworkView* v = View();
  // Sender 0 is a call made in this process (the room's calls always carry
  // an actor), and a view without an owner belongs to a local world.
  if (!v || info.SenderActor == 0 || v->OwnerActorNr() == 0 || info.SenderActor == v->OwnerActorNr()) return true;
  Log::Warning("{}: {} from actor {}, who does not own this cat (actor {}); ignored.", gameObject()->Path(), method,
               info.SenderActor, v->OwnerActorNr());
  return false;
}

void PetController::Jump_RPC(const net::MessageInfo& info) {
  if (FromOwner(info, "Jump_RPC")) ApplyJump();
}

void PetController::ApplyJump() {
  if (Rigidbody* rb = m_rb.Get()) rb->AddForce(Vector3::Up() * (kJumpSpeed * rb->mass()), ForceMode::Impulse);
  m_jumpTime = kJumpTime;
}

void PetController::LocalMeow() {
  const float now = static_cast<float>(Time::GameTime());
  if (m_lastMeow > 0.0f && now - m_lastMeow < kMeowInterval) return;
  m_lastMeow = now;
  if (PetVehicle* vc = ConnectedVehicle()) {
    vc->LocalHorn();  // the horn shares the meow's limit
    return;
  }
  if (net::NetworkView* v = View())
    v->RPC("Meow_RPC", net::RpcTarget::All);
  else
    ApplyMeow();
}

void PetController::Meow_RPC(const net::MessageInfo& info) {
  if (FromOwner(info, "Meow_RPC")) ApplyMeow();
}

void PetController::ApplyMeow() {
  const Vector3 pos = transform()->position();
  if (!IsMine())
    if (GameManager* gm = GameManager::Instance())
      if (LocationRadar* radar = gm->Radar.Get()) radar->ShowLocation(pos);
  PlaySound("Cat_Meow", pos);
  if (MeowRing* ring = MeowFX.Get()) ring->Play();
  if (!CoJawAnim && isActiveAndEnabled()) CoJawAnim = StartRoutine(JawAnimation());
}

Routine PetController::JawAnimation() {
  // One degree per frame up to 20, then back to 0: 41 frames.
  for (int i = 0; i < 20; ++i) {
    m_jawValue = static_cast<float>(i) * kJawMax / 20.0f;
    co_await NextFrame{};
  }
  for (int i = 20; i >= 0; --i) {
    m_jawValue = static_cast<float>(i) * kJawMax / 20.0f;
    co_await NextFrame{};
  }
  CoJawAnim = {};
}

// =============================================================================
// Seating
// =============================================================================

void PetController::SetVehicle(PetVehicle* vc) {
  if (HasVehicle() && vc) return;  // leave first
  m_connectedVehicle = vc ? vc->VehicleComponent() : nullptr;
  const bool seated = vc != nullptr;
  if (Rigidbody* rb = m_rb.Get()) {
    rb->SetIsKinematic(seated || IsRemoteCopy());
    rb->SetDetectCollisions(!seated);
    rb->SetConstraints(seated ? RigidbodyConstraints::FreezeAll : RigidbodyConstraints::FreezeRotation);
  }
  Transform* camOffset = CamOffset.Get();
  GameObject* shadow = BlobShadow ? BlobShadow->gameObject() : nullptr;
  if (seated) {
    m_jumpTime = 0.0f;
    m_grounded = true;
    if (Transform* follow = vc->CamFollowTransform(); follow && camOffset) {
      camOffset->SetLocalPosition(follow->localPosition());
      camOffset->SetLocalRotation(follow->localRotation());
    }
    if (shadow) shadow->SetActive(false);
  } else {
    Transform* t = transform();
    t->SetRotation(Quaternion::Euler(0.0f, t->eulerAngles().y, 0.0f));
    if (camOffset) {
      camOffset->SetLocalPosition(Vector3::Zero());
      camOffset->SetLocalRotation(Quaternion::Identity());
    }
    if (shadow) shadow->SetActive(true);
    t->SetPosition(t->position() + Vector3::Up() * kLeaveLift);
  }
}

// =============================================================================
// Network: procedures, teleport, catch
// =============================================================================

void PetController::GotCaught() {
  if (net::NetworkView* v = View())
    v->RPC("Caught_RPC", net::RpcTarget::All);
  else
    ApplyCaught();
}

void PetController::Caught_RPC(const net::MessageInfo& info) {
  // The catch is announced by the caught cat's own player (its escape mode).
  if (FromOwner(info, "Caught_RPC")) ApplyCaught();
}

void PetController::ApplyCaught() {
  GameManager* gm = GameManager::Instance();
  ChatMenu* chat = gm ? gm->Chat.Get() : nullptr;
  if (!chat) return;
  std::string nick;
  if (const net::Player* local = net::Network::LocalPlayer()) nick = local->NickName;
  if (net::NetworkView* v = View())
    if (const net::Room* room = net::Network::CurrentRoom())
      if (const net::Player* p = room->GetPlayer(v->OwnerActorNr())) nick = p->NickName;
  chat->AddToChatLog(ChatMenu::EChatLogType::Game, nick, Loc::Text("chat.caught"));
}

void PetController::Teleport(const Vector3& pos, const Quaternion& rot) {
  // Leave the seat first: every copy must see the leave-seat call before the move.
  if (PetVehicle* vc = ConnectedVehicle()) vc->ForcedLocalLeaveVehicle();
  m_teleportSentAt = Time::GameTime();
  if (net::NetworkView* v = View())
    v->RPC("Teleport_RPC", net::RpcTarget::All, {net::ToWire(pos), net::ToWire(rot)});
  else
    ApplyTeleport(pos, rot);
}

bool PetController::TeleportPending() const {
  return m_teleportSentAt >= 0 && Time::GameTime() - m_teleportSentAt < 2.0;
}

void PetController::Teleport_RPC(const Vector3& pos, const Quaternion& rotation, const net::MessageInfo& info) {
  // Sent by the owner's game-over screen; nobody else moves this cat.
  if (FromOwner(info, "Teleport_RPC")) ApplyTeleport(pos, rotation);
}

void PetController::ApplyTeleport(const Vector3& pos, const Quaternion& rotation) {
  // From a peer: a finite position (the call checks it) and a real rotation.
  Quaternion rot;
  if (!SaneRotation(rotation, rot)) return;
  m_teleportSentAt = -1;
  m_safeUntil = Time::GameTime() + kSpawnGrace;
  transform()->SetPositionAndRotation(pos, rot);
  m_grounded = false;  // the next ground contact plays the landing effects
  // A remote copy holds the teleported pose instead of gliding back to the
  // last streamed one until the owner's next update arrives.
  m_playback.Reset({pos, rot, {}});
}

// =============================================================================
// Network: state stream and interpolation
// =============================================================================

void PetController::OnSerializeView(net::NetworkStream& stream, const net::MessageInfo& info) {
  (void)info;
  const bool seated = HasVehicle();
  Transform* t = transform();
  if (stream.IsWriting()) {
    if (!IsMine()) return;
    stream.SendNext(seated ? t->localPosition() : t->position());
    stream.SendNext(seated ? t->localRotation() : t->rotation());
    stream.SendNext(m_input);
    return;
  }
  // An update from a peer: three values of the right kinds, finite. A short,
  // mistyped or non-finite update is dropped whole.
  const auto* pos = stream.ReceiveNext().TryGet<net::Vec3>();
  const auto* rot = stream.ReceiveNext().TryGet<net::Quat>();
  const auto* input = stream.ReceiveNext().TryGet<net::Vec3>();
  if (!pos || !rot || !input) return;
  const Vector3 p = net::FromWire(*pos);
  const Vector3 in = net::FromWire(*input);
  Quaternion q;
  if (!Finite(p) || !Finite(in) || !SaneRotation(net::FromWire(*rot), q)) return;

  // Updates travel apart from the seat calls, so one written just before
  // the owner got in (or out) can arrive after the call: its pose is in the
  // other frame (world against seat). For a moment after a change, an update
  // that far from where the copy now is belongs to the old frame: drop it.
  if (seated != m_streamSeated) {
    m_streamSeated = seated;
    m_seatChangedAt = Time::GameTime();
  }
  if (Time::GameTime() - m_seatChangedAt < kSeatChangeWindow) {
    const Vector3 now = seated ? t->localPosition() : t->position();
    if (Vector3::Distance(now, p) > kSeatChangeJump) return;
  }

  // The first update places the copy at once: where it was created (a spawn
  // point, the place the owner stood when it joined) says nothing of where
  // the owner is now, and a glide would sweep its body through the level.
  // The first in a new frame (seat against world) is glided to from where
  // the copy is.
  if (!m_init)
    m_playback.Reset({p, q, ClampEach(in, -1.0f, 1.0f)});
  else if (seated != m_interpSeated)
    m_playback.Reset(ShownPose());
  m_interpSeated = seated;
  m_playback.Push({p, q, ClampEach(in, -1.0f, 1.0f)}, net::SendInterval());
  m_init = true;
}

net::RemotePose PetController::ShownPose() const {
  const Transform* t = transform();
  if (HasVehicle()) return {t->localPosition(), t->localRotation(), m_input};
  return {t->position(), t->rotation(), m_input};
}

void PetController::Interpolate() {
  if (!m_init) return;
  if (HasVehicle() != m_interpSeated) {
    // Got in or out: what was buffered is in the other frame. Hold the pose
    // the seat (or the way out) gave until an update in the new frame.
    m_interpSeated = HasVehicle();
    m_playback.Reset(ShownPose());
  }
  const net::RemotePose shown = m_playback.Sample();
  Transform* t = transform();
  if (HasVehicle()) {
    t->SetLocalPosition(shown.position);
    t->SetLocalRotation(shown.rotation);
  } else {
    t->SetPositionAndRotation(shown.position, shown.rotation);
  }
  SetMoveInput(shown.input);
  m_playback.Advance(Time::DeltaTime());
}

// =============================================================================
// Data
// =============================================================================

void PetController::Reflect(FieldVisitor& v) {
  v.Field("SPINEVAL", SPINEVAL);
  v.Field("PetUserInput", PetUserInput);
  v.Field("CamOffset", CamOffset);
  v.Field("SkinLib", SkinLib);
  v.Field("PetMeshRenderer", PetMeshRenderer);
  v.Field("FurRenderers", FurRenderers);
  v.Field("PointRenderers", PointRenderers);
  v.Field("StripeRenderers", StripeRenderers);
  v.Field("LightRenderers", LightRenderers);
  v.Field("ShakeFX", ShakeFX);
  v.Field("PsLandFX", PsLandFX);
  v.Field("BlobShadow", BlobShadow);
  v.Field("MeowFX", MeowFX);
  v.Field("Jaw", Jaw);
  v.Field("Spine", Spine);
  v.Field("Hats", Hats);
  v.Field("RotateSpeed", RotateSpeed);
  v.Field("MoveSpeed", MoveSpeed);
  v.Rpc("Jump_RPC", &PetController::Jump_RPC);
  v.Rpc("Meow_RPC", &PetController::Meow_RPC);
  v.Rpc("Caught_RPC", &PetController::Caught_RPC);
  v.Rpc("Teleport_RPC", &PetController::Teleport_RPC);
}

}  // namespace zb::game
