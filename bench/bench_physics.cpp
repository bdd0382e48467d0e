// Physics and navigation figures: step costs, bake time, path queries.
// Prints one line per figure; every loop is bounded in count.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

using namespace zb;
using Clock = std::chrono::steady_clock;

namespace {

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Without a Rigidbody the box serves as fixed ground: a size of 1 in y centred at -0.5 puts its
// top at y = 0.
GameObject* StaticBox(World& w, const std::string& name, Vector3 p, Vector3 size) {
  GameObject* go = w.CreateGameObject(name);
  go->transform()->SetPosition(p);
  go->AddComponent<BoxCollider>()->SetSize(size);
  return go;
}

// Adds the Rigidbody first and then one collider: a sphere of radius 0.25 or a box 0.6 high.
// Callers that want the body to start on a floor at y = 0 must pass half its height as p.y, so
// 0.25 for a sphere and 0.3 for a box.
GameObject* Body(World& w, const std::string& name, Vector3 p, bool kinematic, bool sphere) {
  GameObject* go = w.CreateGameObject(name);
  go->transform()->SetPosition(p);
  auto* rb = go->AddComponent<Rigidbody>();
  rb->SetIsKinematic(kinematic);
  if (sphere)
    go->AddComponent<SphereCollider>()->SetRadius(0.25f);
  else
    go->AddComponent<BoxCollider>()->SetSize({0.4f, 0.6f, 0.4f});
  return go;
}

/// Mean cost of one physics step over `steps` steps after `warmup`.
double StepCost(PhysicsWorld& pw, int warmup, int steps) {
  // The warm-up steps run before the clock starts, so the cost of the first steps with new bodies
  // does not enter the mean.
  for (int i = 0; i < warmup; ++i) pw.Step(0.02f);
  auto t0 = Clock::now();
  for (int i = 0; i < steps; ++i) pw.Step(0.02f);
  return Micros(t0, Clock::now()) / steps;
}

// Vases stand 20 to a row, 1.5 apart in x, with rows 2 apart from z = -15; 300 of them fill 15
// rows, the last at z = 13. The cats start at z = -14, -12 and so on to 4, midway between rows, so
// with half widths of 0.2 and 0.25 they pass the vases without touching them.
void RestingKinematicPlusDynamic(int resting) {
  World w;
  PhysicsWorld pw(w);
  StaticBox(w, "Floor", {0, -0.5f, 0}, {60, 1, 60});
  // Knock-over objects standing about (resting, kinematic) ...
  for (int i = 0; i < resting; ++i)
    Body(w, "Vase", {-15.0f + static_cast<float>(i % 20) * 1.5f, 0.3f, -15.0f + static_cast<float>(i / 20) * 2.0f},
         true, false);
  // ... and 10 dynamic bodies driving along the rows between them.
  std::vector<Rigidbody*> movers;
  for (int i = 0; i < 10; ++i)
    movers.push_back(
        Body(w, "Cat", {-20.0f, 0.25f, -14.0f + 2.0f * static_cast<float>(i)}, false, true)->GetComponent<Rigidbody>());
  // One simulated second, untimed, lets the cats settle on the floor before they are driven.
  for (int i = 0; i < 50; ++i) pw.Step(0.02f);
  auto t0 = Clock::now();
  const int steps = 500;
  for (int s = 0; s < steps; ++s) {
    // The speed is set again before every step so that friction cannot slow the cats down, while y
    // keeps what the simulation gave it. At 2 units per second the 500 steps (10 s) take them from
    // x = -20 to about 0, well inside the floor's edge at 30.
    for (Rigidbody* rb : movers) rb->SetVelocity({2.0f, rb->velocity().y, 0.0f});
    pw.Step(0.02f);
  }
  double us = Micros(t0, Clock::now()) / steps;
  std::printf("physics: %d resting kinematic + 10 dynamic (driving): %.1f us/step (%zu objects, %zu awake)\n", resting,
              us, pw.BodyCount(), pw.ActiveBodyCount());
  // The run without vases serves only as the baseline for the step cost, so it prints no ray
  // figure.
  if (resting == 0) return;
  // Casts bring the world up to date with the transforms first; that pass
  // is part of each cast's cost.
  t0 = Clock::now();
  int hits = 0;
  // The rays go down at z = 0, from x = -15 to 14.97. The nearest vase rows are at z = -1 and 1,
  // so what they meet is the floor or the cat driving along z = 0. Summing the hits also keeps the
  // results in use.
  for (int i = 0; i < 1000; ++i) hits += pw.Raycast({-15.0f + 0.03f * i, 5, 0}, Vector3::Down()).has_value();
  std::printf("physics: ray cast among %zu objects: %.2f us (%d hits; target < 3 us)\n", pw.BodyCount(),
              Micros(t0, Clock::now()) / 1000, hits);
}

// Balls start in layers of 10 x 10, 0.6 apart with a diameter of 0.5, so none overlap at first.
// Ball 123, for example, is in layer 1 at x = 1.8, y = 2.6, z = 1.2; 300 balls make three layers.
void ActiveBodies(int n) {
  World w;
  PhysicsWorld pw(w);
  StaticBox(w, "Floor", {0, -0.5f, 0}, {60, 1, 60});
  for (int i = 0; i < n; ++i) {
    int side = 10;
    Body(w, "Ball",
         {static_cast<float>(i % side) * 0.6f, 2.0f + static_cast<float>(i / (side * side)) * 0.6f,
          static_cast<float>((i / side) % side) * 0.6f},
         false, true);
  }
  // Measured while falling and piling up: all awake.
  double us = StepCost(pw, 5, 100);
  std::printf("physics: %d active dynamic spheres: %.1f us/step\n", n, us);
}

void ActiveBodiesTable() {
  // Each count builds its own World, so no balls carry over from the one before.
  for (int n : {10, 100, 300}) ActiveBodies(n);
}

// A 40 x 40 level: floor, outer walls, interior walls with doors, furniture.
NavMeshGeometry Level40() {
  NavMeshGeometry g;
  g.AddBox({0, -0.5f, 0}, {40, 1, 40});
  for (float s : {-1.0f, 1.0f}) {
    g.AddBox({0, 1.25f, 20.0f * s}, {40, 2.5f, 0.3f});
    g.AddBox({20.0f * s, 1.25f, 0}, {0.3f, 2.5f, 40});
  }
  // Each interior wall is two pieces 18 long, centred at z = -11 and 11. They cover -20 to -2 and
  // 2 to 20, which leaves a doorway 4 wide in the middle.
  for (int i = -1; i <= 1; ++i) {
    float x = 10.0f * static_cast<float>(i);
    g.AddBox({x, 1.25f, -11.0f}, {0.3f, 2.5f, 18});
    g.AddBox({x, 1.25f, 11.0f}, {0.3f, 2.5f, 18});
  }
  // A fixed seed puts the furniture in the same places on every run, so bake times and path counts
  // can be compared between builds.
  Random::Seed(7);
  for (int i = 0; i < 60; ++i)
    g.AddBox({Random::Range(-18.0f, 18.0f), 0.4f, Random::Range(-18.0f, 18.0f)}, {1.2f, 0.8f, 0.8f});
  return g;
}

void NavFigures() {
  World w;
  NavMesh nav(w);
  NavMeshBuildSettings s;
  s.AgentRadius = 0.3f;
  s.AgentHeight = 1.8f;
  NavMeshGeometry g = Level40();
  // The quickest of three bakes is reported, as the one least disturbed by other work on the
  // machine. The last mesh baked is the one used by all the queries and agents below.
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    if (!nav.Bake(g, s)) {
      std::printf("nav: bake failed\n");
      return;
    }
    best = std::min(best, nav.LastBake().milliseconds);
  }
  std::printf("nav: bake 40 x 40 level (%zu triangles, cell %.2f): %.1f ms (%d polygons)\n", g.TriangleCount(),
              nav.LastBake().cellSize, best, nav.LastBake().polygons);

  // Seeding again makes the end points independent of how many numbers Level40 drew. They stay
  // within 19 units of the centre, inside the outer walls, but may fall on furniture or interior
  // walls; that is why the successes are counted and printed.
  Random::Seed(11);
  std::vector<std::pair<Vector3, Vector3>> ends;
  for (int i = 0; i < 1000; ++i)
    ends.push_back({{Random::Range(-19.0f, 19.0f), 0, Random::Range(-19.0f, 19.0f)},
                    {Random::Range(-19.0f, 19.0f), 0, Random::Range(-19.0f, 19.0f)}});
  int complete = 0;
  auto t0 = Clock::now();
  for (auto& [a, b] : ends) complete += nav.CalculatePath(a, b).status == NavMeshPathStatus::Complete;
  std::printf("nav: 1000 path queries: %.2f ms (%d complete)\n", Micros(t0, Clock::now()) / 1000.0, complete);

  t0 = Clock::now();
  int found = 0;
  // The points are lifted 3 above the floor and searched with a distance of 5, so the query has to
  // find the mesh below rather than start on it.
  for (int i = 0; i < 1000; ++i)
    found += nav.SamplePosition(ends[static_cast<size_t>(i)].first + Vector3{0, 3, 0}, 5).has_value();
  std::printf("nav: 1000 samples: %.2f ms (%d found)\n", Micros(t0, Clock::now()) / 1000.0, found);

  for (int n : {10, 50, 100}) {
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < n; ++i) {
      GameObject* go = w.CreateGameObject("Agent");
      go->transform()->SetPosition(ends[static_cast<size_t>(i)].first);
      auto* a = go->AddComponent<NavMeshAgent>();
      // Matches the AgentRadius the mesh was baked with; change the two together.
      a->Radius = 0.3f;
      a->Speed = 2.5f;
      agents.push_back(a);
    }
    nav.Step(0.02f);
    for (int i = 0; i < n; ++i) agents[static_cast<size_t>(i)]->SetDestination(ends[static_cast<size_t>(i)].second);
    // These steps stay outside the timing, so the figure leaves out the first steps after the
    // destinations are set. The 200 timed steps are 4 s, about 10 units of walking at speed 2.5.
    for (int i = 0; i < 10; ++i) nav.Step(0.02f);
    const int steps = 200;
    t0 = Clock::now();
    for (int i = 0; i < steps; ++i) nav.Step(0.02f);
    std::printf("nav: %d agents walking: %.1f us/step\n", n, Micros(t0, Clock::now()) / steps);
    // The three counts share one world and one mesh, so each round removes its agents; otherwise
    // the round of 50 would step 60.
    for (NavMeshAgent* a : agents) World::Destroy(a->gameObject());
    w.Frame(0.0f);
  }
}

}  // namespace

// Optional argument: "physics" or "nav" runs that half only.
int main(int argc, char** argv) {
  Log::SetStderrEnabled(false);
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "physics") {
    // The difference between these two runs is what 300 resting objects add to a step.
    RestingKinematicPlusDynamic(0);
    RestingKinematicPlusDynamic(300);
    ActiveBodiesTable();
  }
  if (only.empty() || only == "nav") NavFigures();
  return 0;
}
