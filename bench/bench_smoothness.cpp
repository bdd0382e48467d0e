// How evenly things move on screen: for the local cat running at full
// input, a remote copy of it fed the owner's 10 Hz stream with jittered
// arrival, and a rigid body gliding at constant speed, the spread
// (coefficient of variation) of the per-frame distance they are drawn apart,
// and how many frames show no movement while they move, at frame times of
// 1/30, 1/60 and 1/144 s. Figures are taken as the cameras see them (between
// the render interpolation's apply and restore). Bounded: 6 s of game time
// per frame time.

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RenderInterpolation.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "game/pet/PetController.h"
#include "net/NetworkStream.h"
#include "net/NetworkView.h"
#include "net/SendTimer.h"

using namespace zb;
using game::PetController;

namespace {

constexpr double kSeconds = 6.0;
constexpr double kSettle = 1.5;        ///< seconds left out at the start (speeding up, filling the buffer)
constexpr double kLatency = 0.04;      ///< seconds from the owner's send to the copy's receipt
constexpr double kJitter = 0.02;       ///< up to this much more or less
constexpr float kRemoteOffset = 3.0f;  ///< the copy is drawn this far aside so the two do not touch

struct Figures {
  double meanStep = 0, cv = 0;
  int still = 0, frames = 0;
};

/// Spread of the horizontal distance between successive drawn positions.
Figures Measure(const std::vector<Vector3>& drawn) {
  Figures f;
  std::vector<double> d;
  for (size_t i = 1; i < drawn.size(); ++i) {
    Vector3 step = drawn[i] - drawn[i - 1];
    step.y = 0;
    d.push_back(step.Magnitude());
  }
  if (d.empty()) return f;
  for (double x : d) f.meanStep += x;
  f.meanStep /= static_cast<double>(d.size());
  double var = 0;
  for (double x : d) {
    var += (x - f.meanStep) * (x - f.meanStep);
    if (x < 1e-6) ++f.still;
  }
  f.cv = f.meanStep > 0 ? std::sqrt(var / static_cast<double>(d.size())) / f.meanStep : 0;
  f.frames = static_cast<int>(d.size());
  return f;
}

PetController* Cat(World& w, const char* name, const Vector3& at, bool kinematic) {
  GameObject* go = w.CreateDormant(w.ActiveScene(), name);
  go->tag = "Player";
  go->transform()->SetPosition(at);
  auto* rb = go->AddComponent<Rigidbody>();
  rb->SetMass(3.5f);
  rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
  rb->SetIsKinematic(kinematic);
  auto* col = go->AddComponent<CapsuleCollider>();
  col->SetRadius(0.08f);
  col->SetHeight(0.42f);
  col->SetDirection(2);
  go->AddComponent<net::NetworkView>();
  auto* pet = go->AddComponent<PetController>();
  w.Awaken(go);
  return pet;
}

bool g_drawBetweenSteps = true;

void RunAt(double frame) {
  Time::Driver::Reset();
  World w;
  PhysicsWorld physics(w);
  RenderInterpolation smooth(w, physics);
  smooth.Enabled = g_drawBetweenSteps;

  GameObject* floor = w.CreateGameObject("Floor");
  floor->transform()->SetPosition({0, -0.5f, 0});
  floor->AddComponent<BoxCollider>()->SetSize({400, 1, 400});

  PetController* local = Cat(w, "LocalCat", {0, 0.1f, -100}, false);
  PetController* remote = Cat(w, "RemoteCat", {kRemoteOffset, 0.1f, -100}, true);
  remote->SetEnabled(false);  // offline every view is ours: the copy is stepped by hand
  Rigidbody* remoteBody = remote->GetComponent<Rigidbody>();

  GameObject* ball = w.CreateGameObject("Ball");
  ball->transform()->SetPosition({-3, 1, -100});
  auto* ballBody = ball->AddComponent<Rigidbody>();
  ballBody->SetUseGravity(false);
  ballBody->Drag = 0;
  ball->AddComponent<SphereCollider>()->SetRadius(0.2f);

  // The owner's stream on its way: arrival time and values.
  struct InFlight {
    double at;
    std::vector<net::Value> values;
  };
  std::deque<InFlight> wire;
  net::SendTimer timer;
  int sent = 0;

  std::vector<Vector3> drawnLocal, drawnRemote, drawnBall;
  bool measuring = false;
  std::vector<int> hooks;
  hooks.push_back(w.AddHook(FramePhase::NetworkReceive, [&] {
    local->SetMoveInput({0, 0, 1});
    while (!wire.empty() && wire.front().at <= Time::UnscaledTime()) {
      net::NetworkStream s(std::move(wire.front().values));
      wire.pop_front();
      remote->OnSerializeView(s, net::MessageInfo{});
    }
  }));
  hooks.push_back(w.AddHook(
      FramePhase::PhysicsStep,
      [&] {
        ballBody->SetVelocity({0, 0, 2.0f});
        remote->Interpolate();
        remoteBody->MovePosition(remote->transform()->position());
        remoteBody->MoveRotation(remote->transform()->rotation());
      },
      -10));
  hooks.push_back(w.AddHook(FramePhase::NetworkSend, [&] {
    if (!timer.Due(Time::UnscaledTime(), 10)) return;
    net::NetworkStream out(true);
    local->OnSerializeView(out, net::MessageInfo{});
    std::vector<net::Value> values = out.TakeValues();
    if (const auto* p = values[0].TryGet<net::Vec3>())
      values[0] = net::Value(net::Vec3{p->X + kRemoteOffset, p->Y, p->Z});
    const double jitter = kJitter * std::sin(sent * 2.3999) * std::cos(sent * 0.7);
    ++sent;
    wire.push_back({Time::UnscaledTime() + kLatency + jitter, std::move(values)});
  }));
  hooks.push_back(w.AddHook(FramePhase::Render, [&] {
    if (!measuring) return;
    drawnLocal.push_back(local->transform()->position());
    drawnRemote.push_back(remote->transform()->position());
    drawnBall.push_back(ball->transform()->position());
  }));

  const int frames = static_cast<int>(std::lround(kSeconds / frame));
  for (int i = 0; i < frames; ++i) {
    measuring = i * frame >= kSettle;
    w.Frame(static_cast<float>(frame));
  }
  for (int id : hooks) w.RemoveHook(id);

  const struct {
    const char* name;
    const std::vector<Vector3>& drawn;
  } rows[] = {{"local cat", drawnLocal}, {"remote cat", drawnRemote}, {"rigid body", drawnBall}};
  for (const auto& r : rows) {
    const Figures f = Measure(r.drawn);
    std::printf("smoothness: dt 1/%-3.0f %-10s  per-frame move %.4f  CV %5.2f %%  zero-move frames %d of %d\n",
                1.0 / frame, r.name, f.meanStep, 100.0 * f.cv, f.still, f.frames);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: bench_smoothness [--steps-only]\n"
          "Prints, for the local cat, a remote copy of it fed a jittered 10 Hz stream and a gliding rigid\n"
          "body, the coefficient of variation of the distance they are drawn apart in successive frames and\n"
          "the number of frames without movement, at frame times of 1/30, 1/60 and 1/144 s.\n"
          "--steps-only draws bodies at their last physics step, for comparison.\n");
      return 0;
    }
    if (a == "--steps-only") {
      g_drawBetweenSteps = false;
      continue;
    }
    std::fprintf(stderr, "bench_smoothness: unknown argument \"%s\" (try --help)\n", argv[i]);
    return 2;
  }
  Log::SetMinLevel(LogLevel::Warning);
  for (double frame : {1.0 / 30, 1.0 / 60, 1.0 / 144}) RunAt(frame);
  return 0;
}
