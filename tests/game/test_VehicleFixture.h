#pragma once
// A headless world for the vehicle tests: the cat's world (physics, an
// offline room, a floor), the session object for the local cat, an input
// system fed by scripts, a vehicle built in code the way the Vehicle_*
// templates lay it out, and a listener for the horn.
//
// Offline, the local player is actor 1 and procedures run at once. Cats of
// "other players" are cats whose view names another owner; their calls are
// delivered through the vehicle's view with that sender, as the room would.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioSource.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/SphereCollider.h"
#include "game/pet/VehicleController.h"
#include "game/session/GameManager.h"
#include "test_PetFixture.h"

namespace zb::game::testing {

struct VehicleParts {
  GameObject* root = nullptr;
  VehicleController* vehicle = nullptr;
  net::NetworkView* view = nullptr;
  Rigidbody* rb = nullptr;
  AudioSource* engine = nullptr;
  Transform* seat = nullptr;
  Transform* camFollow = nullptr;
  Transform* pivotL = nullptr;
  Transform* pivotR = nullptr;
  std::vector<Transform*> wheels;  ///< FL, FR, RL, RR
};

struct VehicleOptions {
  Vector3 position{0, 0, 0};
  float yaw = 0;
  int viewId = 101;
  bool rigidbody = true;
  bool gravity = true;
  /// Adds components to the vehicle's object ahead of its VehicleController
  /// (a stand-in that must see the view's calls first).
  std::function<void(GameObject*)> beforeController = nullptr;
};

constexpr int kLocalActor = 1;  ///< the local player offline

class VehicleWorld : public PetWorld {
 protected:
  void SetUp() override {
    PetWorld::SetUp();
    InputConfig c;
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
    gm = world.CreateGameObject("GameManager")->AddComponent<GameManager>();
    VehicleController::SetSoundPlayer([this](std::string_view item, const Vector3& p) {
      horns.push_back(std::string(item));
      hornPositions.push_back(p);
    });
  }

  void TearDown() override {
    VehicleController::SetSoundPlayer(nullptr);
    input.reset();
    PetWorld::TearDown();
  }

  void Script(const std::string& text) {
    std::string error;
    auto s = InputScript::Parse(text, &error);
    ASSERT_TRUE(s) << error;
    input->InstallScript(std::move(s));
  }

  /// A toy-car-sized vehicle: body and wheel contacts on the root, seat,
  /// camera follow point, engine, two steering pivots and four wheels.
  VehicleParts MakeVehicle(const VehicleOptions& o = {}) {
    VehicleParts v;
    Scene& s = world.ActiveScene();
    v.root = world.CreateDormant(s, "Vehicle");
    v.root->tag = "Vehicle";
    v.root->transform()->SetPositionAndRotation(o.position, Quaternion::Euler(0, o.yaw, 0));
    if (o.rigidbody) {
      v.rb = v.root->AddComponent<Rigidbody>();
      v.rb->SetMass(6.0f);
      v.rb->SetUseGravity(o.gravity);
      v.rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
      auto* body = v.root->AddComponent<BoxCollider>();
      body->SetSize({0.34f, 0.14f, 0.74f});
      body->SetCenter({0, 0.2f, 0});
      for (float x : {-0.2f, 0.2f})
        for (float z : {-0.25f, 0.25f}) {
          auto* w = v.root->AddComponent<SphereCollider>();
          w->SetRadius(0.085f);
          w->SetCenter({x, 0.085f, z});
        }
    }
    v.view = v.root->AddComponent<net::NetworkView>();
    v.view->ViewID = o.viewId;
    v.view->OwnershipTransfer = net::OwnershipOption::Takeover;
    if (o.beforeController) o.beforeController(v.root);
    v.vehicle = v.root->AddComponent<VehicleController>();

    auto child = [&](const std::string& name, Transform* parent, const Vector3& pos) {
      GameObject* g = world.CreateDormant(s, name, parent);
      g->transform()->SetLocalPosition(pos);
      return g;
    };
    v.seat = child("Seat", v.root->transform(), {0, 0.34f, -0.06f})->transform();
    v.camFollow = child("CamFollow", v.root->transform(), {0, 0.44f, -0.06f})->transform();
    v.camFollow->SetLocalRotation(Quaternion::Euler(10, 0, 0));
    v.engine = child("Engine", v.root->transform(), {0, 0.2f, 0.1f})->AddComponent<AudioSource>();
    v.engine->Pitch = 0.25f;
    v.pivotL = child("FrontLeftWheelPivot", v.root->transform(), {-0.2f, 0.085f, 0.25f})->transform();
    v.pivotR = child("FrontRightWheelPivot", v.root->transform(), {0.2f, 0.085f, 0.25f})->transform();
    v.wheels.push_back(child("FrontLeftWheel", v.pivotL, {})->transform());
    v.wheels.push_back(child("FrontRightWheel", v.pivotR, {})->transform());
    v.wheels.push_back(child("RearLeftWheel", v.root->transform(), {-0.2f, 0.085f, -0.25f})->transform());
    v.wheels.push_back(child("RearRightWheel", v.root->transform(), {0.2f, 0.085f, -0.25f})->transform());

    VehicleController* vc = v.vehicle;
    vc->CamFollow = v.camFollow;
    vc->AudioEngine = v.engine;
    vc->Seat = v.seat;
    vc->FrontLeftWheelPivot = v.pivotL;
    vc->FrontRightWheelPivot = v.pivotR;
    vc->FrontLeftWheel = v.wheels[0];
    vc->FrontRightWheel = v.wheels[1];
    vc->RearLeftWheel = v.wheels[2];
    vc->RearRightWheel = v.wheels[3];
    world.Awaken(v.root);
    return v;
  }

  /// A cat whose view `viewId` belongs to `owner`. The local player's cat
  /// reads the input scripts and is the session's local cat.
  CatParts Cat(int viewId, int owner, const Vector3& at, bool withRigidbody = false) {
    const bool local = owner == kLocalActor;
    CatOptions o;
    o.position = at;
    o.rigidbody = withRigidbody;
    o.withInput = local;
    o.withStick = !local;  // the local cat's stick comes from the input scripts (Stick())
    CatParts c = MakeCat(o, [&](CatParts& p) {
      p.view->SetNetworkIdentity(viewId, owner, owner, "cu_cat",
                                 net::ObjectArray{net::Value(int32_t(0)), net::Value(int32_t(0))}, true);
    });
    if (local) gm->LocalPet = c.pet;
    return c;
  }
  CatParts LocalCat(const Vector3& at = {}, bool withRigidbody = false) {
    return Cat(kLocalCatView, kLocalActor, at, withRigidbody);
  }

  /// The local player's stick from the next frame on (x turn, y drive).
  void Stick(float x, float y) { Script("1 stick " + std::to_string(x) + " " + std::to_string(y) + "\n"); }

  /// A procedure call as the room delivers it: from `sender`, on this copy.
  static void Deliver(const VehicleParts& v, const std::string& method, int seatId, int viewId, int sender) {
    v.view->InvokeRpc(method, {net::Value(int32_t(seatId)), net::Value(int32_t(viewId))},
                      net::MessageInfo{sender, 0.0, v.view->ViewID});
  }

  /// Runs frames of `dt` until `seconds` have passed.
  void Seconds(float seconds, float dt = 0.02f) { Frames(static_cast<int>(seconds / dt + 0.5f), dt); }

  static constexpr int kLocalCatView = 1001;
  static constexpr int kOtherCatView = 2001;  ///< owned by actor 2
  static constexpr int kThirdCatView = 3001;  ///< owned by actor 3

  std::unique_ptr<InputSystem> input;
  GameManager* gm = nullptr;
  std::vector<std::string> horns;
  std::vector<Vector3> hornPositions;
};

}  // namespace zb::game::testing
