// Hats and skins: the rack's ids, the sorted list, the level rule, and the
// skins of the library. Then the real "cu_cat" template: it loads, wears
// what it is given, and carries the skins and hats it promises.

#include <set>

#include "engine/core/Log.h"

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/Prefabs.h"
#include "engine/data/SceneLoader.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/RenderComponents.h"
#include "game/GameComponents.h"
#include "game/pet/MeowRing.h"
#include "game/progression/GameSettings.h"
#include "test_PetFixture.h"

namespace zb::game::testing {
namespace {

// Checks PetHats and SkinLibrary on hand-built objects first, then through the cu_cat prefab that
// net::Network creates. Rack() records one renderer per hat, in rack order, so Shown() can report
// a SetHat call as a row of booleans. CatTemplate registers the component types, loads the physics
// layers and installs a prefab factory, all of which must be in place before Spawn() builds a cat.
// Spawn() sends the skin and hat along as instantiation values, and the tests then read the look
// and the movement off the returned PetController.
class PetHatsTest : public PetWorld {
 protected:
  /// A rack of three hats with these levels, each drawn by one renderer.
  PetHats* Rack(std::initializer_list<int> levels) {
    GameObject* g = world.CreateGameObject("Cat");
    auto* hats = g->AddComponent<PetHats>();
    for (int lvl : levels) {
      GameObject* h = world.CreateGameObject("Hat", g->transform());
      auto* r = h->AddComponent<MeshRenderer>();
      // The renderer goes into this list and into the entry, so place i in Shown() is Hats[i],
      // which is worn with id i + 1.
      renderers.push_back(r);
      HatEntry e;
      e.Renderers.emplace_back(r);
      e.RequiredLevel = lvl;
      hats->Hats.push_back(e);
    }
    return hats;
  }
  // Renderers are only appended, so if one test built two racks the row would cover both, the
  // older rack first.
  std::vector<bool> Shown() const {
    std::vector<bool> out;
    for (auto* r : renderers) out.push_back(r->enabled());
    return out;
  }
  std::vector<MeshRenderer*> renderers;
};

TEST_F(PetHatsTest, HatZeroHidesEveryHatAndWearsTheEmptyOne) {
  PetHats* hats = Rack({1, 5, 9});
  hats->SetHat(0);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
  // Wearing nothing is a pointer to the shared EmptyHat entry, compared here by address, and not a
  // null ActiveHat.
  EXPECT_EQ(hats->ActiveHat, &PetHats::EmptyHat);
  EXPECT_EQ(hats->GetActiveHatId(), 0);
}

// Ids count from 1 because 0 is the empty hat: id 2 is Hats[1] and id 3 is Hats[2]. The second
// call checks that changing hats also hides the one worn before.
TEST_F(PetHatsTest, HatTwoShowsOnlyTheSecond) {
  PetHats* hats = Rack({1, 5, 9});
  hats->SetHat(2);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(hats->GetActiveHatId(), 2);
  hats->SetHat(3);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
}

TEST_F(PetHatsTest, AnIdOutsideTheRackWearsNoHat) {
  PetHats* hats = Rack({1, 5, 9});
  // A valid hat goes on first, so the test passes only if the bad id takes it off again. A call
  // that was merely ignored would leave id 2 worn.
  hats->SetHat(2);
  // Capturing starts after the valid call, so the warning found below belongs to SetHat(4). With
  // three hats, 4 is the first id past the end.
  LogCapture log;
  hats->SetHat(4);
  EXPECT_EQ(hats->GetActiveHatId(), 0);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(log.Contains("Hat id 4", LogLevel::Warning));
}

TEST_F(PetHatsTest, AHatOutsideTheRackCanBeWornButHasNoId) {
  PetHats* hats = Rack({1, 5});
  GameObject* extra = world.CreateGameObject("Extra");
  HatEntry loose;
  loose.Renderers.emplace_back(extra->AddComponent<MeshRenderer>());
  hats->SetHat(1);
  // This overload takes the entry itself. It must still hide hat 1, although the new hat is not
  // one of the rack's.
  hats->SetHat(loose);
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(loose.Renderers[0]->enabled());
  // Id 0 is reported for a loose hat as well as for the empty one, so the id alone does not prove
  // that the head is bare.
  EXPECT_EQ(hats->GetActiveHatId(), 0);
}

// The count is one more than the highest id: three hats give 4, for ids 0 to 3, and an empty rack
// gives 1, not 0.
TEST_F(PetHatsTest, HatCountIncludesTheEmptyHat) {
  EXPECT_EQ(Rack({1, 2, 3})->HatCount(), 4);
  EXPECT_EQ(Rack({})->HatCount(), 1);
}

// Levels 50, 3, 50, 0 sort to 0, 3, 50, 50, which are indices 3, 1, 0, 2. The two hats at 50 show
// that ties keep rack order, and the one at 0 shows that the empty hat comes ahead even of a hat
// with no level to reach.
TEST_F(PetHatsTest, SortedByLevelStartsWithTheEmptyHatAndKeepsRackOrderOnTies) {
  PetHats* hats = Rack({50, 3, 50, 0});
  auto sorted = hats->GetHatsSortedByLevel();
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0], &PetHats::EmptyHat);
  EXPECT_EQ(sorted[1], &hats->Hats[3]);  // level 0, after the empty hat
  EXPECT_EQ(sorted[2], &hats->Hats[1]);
  EXPECT_EQ(sorted[3], &hats->Hats[0]);
  EXPECT_EQ(sorted[4], &hats->Hats[2]);
}

TEST_F(PetHatsTest, ANewPlayersBoostedLevelUnlocksEveryHatUpTo176) {
  // The rack's levels are chosen around this number, so the test stops here if it changes. Levels
  // 176 and 177 then sit on either side of the limit and show that reaching the level exactly is
  // enough.
  ASSERT_EQ(GameSettings::Experience::CurrentLevelBoosted(), 176);
  PetHats* hats = Rack({1, 176, 177});
  EXPECT_TRUE(hats->Hats[0].MeetsLevel());
  EXPECT_TRUE(hats->Hats[1].MeetsLevel());
  EXPECT_FALSE(hats->Hats[2].MeetsLevel());
  EXPECT_TRUE(PetHats::EmptyHat.MeetsLevel());
}

TEST_F(PetHatsTest, SkinLibraryFromDataFallsBackToTheFurForMissingColours) {
  GameObject* g = world.CreateGameObject("Skins");
  auto* lib = g->AddComponent<SkinLibrary>();
  // What the data loader does with {"FurColors": [...], "PointColors": [...]}.
  struct Writer final : FieldVisitor {
    void Field(std::string_view, bool&) override {}
    void Field(std::string_view, int&) override {}
    void Field(std::string_view, float&) override {}
    void Field(std::string_view, std::string&) override {}
    void Field(std::string_view, Vector2&) override {}
    void Field(std::string_view, Vector3&) override {}
    void Field(std::string_view, Quaternion&) override {}
    // Every colour visited takes the value in next, so ListField must set next before it asks for
    // an element.
    void Field(std::string_view, Color& c) override { c = next; }
    void RefField(std::string_view, RefBinding) override {}
    void ListField(std::string_view name, ListBinding b) override {
      // The lists differ in length on purpose: two furs but one point colour leave skin 1 without
      // its own. Any other list is resized to zero.
      size_t n = name == "FurColors" ? 2 : name == "PointColors" ? 1 : 0;
      b.resize(n);
      for (size_t i = 0; i < n; ++i) {
        next = name == "FurColors" ? Color(float(i), 0, 0) : Color(0, 0, 1);
        // Visiting the element with this same visitor leads back to Field(Color&), which stores
        // next in slot i.
        b.element(*this, i);
      }
    }
    Color next;
  } w;
  lib->Reflect(w);
  ASSERT_EQ(lib->Count(), 2);
  EXPECT_EQ(lib->Find(0)->Points.BaseColor, Color(0, 0, 1));
  EXPECT_EQ(lib->Find(1)->Points.BaseColor, Color(1, 0, 0));  // no point colour: the fur's
  EXPECT_EQ(lib->Find(1)->Light.BaseColor, Color(1, 0, 0));
  // Names count from 1 while Find() counts from 0, so index 1 is "Skin 2".
  EXPECT_EQ(lib->Find(1)->Name, "Skin 2");
  EXPECT_EQ(lib->Find(2), nullptr);
  EXPECT_EQ(lib->Find(-1), nullptr);
}

// --- The real template --------------------------------------------------------------

class CatTemplate : public PetWorld {
 protected:
  void SetUp() override {
    PetWorld::SetUp();
    ComponentRegistry& r = ComponentRegistry::Global();
    // The prefab is built from registered component types, so registration has to come before the
    // first Spawn().
    RegisterPhysicsComponents(r);
    RegisterRenderComponents(r);
    RegisterAudioComponents(r);
    RegisterAnimComponents(r);
    RegisterGameComponents(r);
    // A fatal failure in SetUp makes the test framework skip the test body, so no cat is spawned
    // without its layers.
    ASSERT_TRUE(Layers::Load(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/physics.json"));
    loader = std::make_unique<SceneLoader>(world);
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
    // The factory passes the before callback on, so that it can still run ahead of the new
    // object's Awake. The lambda captures nothing and therefore holds no pointer into this
    // fixture.
    net::Network::SetPrefabFactory(
        [](const std::string& name, const Vector3& p, const Quaternion& q, const BeforeAwake& before) {
          return Prefabs::Instantiate(name, p, q, nullptr, before);
        });
  }
  void TearDown() override {
    // The layer table is global, and without this reset later tests would run with the layers from
    // physics.json.
    Layers::ResetToDefault();
    PetWorld::TearDown();
  }
  std::unique_ptr<SceneLoader> loader;
  // Returns null when the prefab cannot be created or has no PetController, so callers assert on
  // the result before using it. The values go in the order skin, hat.
  PetController* Spawn(int skin, int hat) {
    Floor();
    GameObject* go = net::Network::Instantiate("cu_cat", {0, 0.1f, 0}, Quaternion::Identity(), 0,
                                               {net::Value(int32_t(skin)), net::Value(int32_t(hat))});
    return go ? go->GetComponent<PetController>() : nullptr;
  }
};

TEST_F(CatTemplate, LoadsWithEveryPartWired) {
  LogCapture log;
  PetController* pet = Spawn(0, 0);
  ASSERT_TRUE(pet) << (log.Lines().empty() ? "" : log.Lines().back().text);
  Frames(5);
  // The streamed text is evaluated only when the check fails, and then at least one line exists,
  // so front() is not called on an empty log.
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u) << log.Lines().front().text;
  EXPECT_EQ(pet->gameObject()->tag, "Player");
  EXPECT_EQ(pet->gameObject()->layer(), Layers::NameToIndex("Player"));
  EXPECT_TRUE(pet->GetComponent<net::NetworkView>());
  EXPECT_TRUE(pet->GetComponent<Rigidbody>());
  EXPECT_TRUE(pet->GetComponent<Animator>());
  EXPECT_TRUE(pet->UserInput());
  EXPECT_TRUE(pet->CamOffset && pet->SkinLib && pet->PetMeshRenderer && pet->ShakeFX && pet->PsLandFX);
  EXPECT_TRUE(pet->BlobShadow && pet->Jaw && pet->Spine && pet->Hats && pet->MeowFX);
  auto* rig = pet->GetComponentInChildren<PetCameraController>();
  ASSERT_TRUE(rig);
  EXPECT_EQ(rig->Pet.Get(), pet);
  EXPECT_TRUE(rig->GetComponentInChildren<CameraShake>());
  EXPECT_TRUE(rig->GetComponentInChildren<Camera>());
  EXPECT_TRUE(pet->Grounded());
}

TEST_F(CatTemplate, HasSixSkinsOrMoreAndEightHatsAtDifferentLevelsSomeBeyond176) {
  PetController* pet = Spawn(0, 0);
  ASSERT_TRUE(pet);
  EXPECT_GE(pet->SkinLib->Count(), 6);
  std::set<std::string> names;
  for (auto& e : pet->SkinLib->Entries()) names.insert(e.Name);
  // The set drops duplicates, so equal sizes mean that every skin has a name of its own. The
  // levels below are compared in the same way.
  EXPECT_EQ(names.size(), pet->SkinLib->Entries().size());
  const auto& hats = pet->Hats->Hats;
  EXPECT_GE(hats.size(), 8u);
  std::set<int> levels;
  int beyond = 0;
  for (auto& h : hats) {
    EXPECT_FALSE(h.Renderers.empty());
    levels.insert(h.RequiredLevel);
    beyond += h.RequiredLevel > 176;
  }
  EXPECT_EQ(levels.size(), hats.size());
  EXPECT_GE(beyond, 2);
}

TEST_F(CatTemplate, WearsTheSkinAndHatItWasSpawnedWith) {
  // Skins count from 0 and hats from 1, so this is the fourth skin and Hats[1]. Neither value is
  // 0, so a cat that ignored them would fail.
  PetController* pet = Spawn(3, 2);
  ASSERT_TRUE(pet);
  Frames(1);
  EXPECT_EQ(pet->PetMeshRenderer->GetMaterial().BaseColor, pet->SkinLib->Find(3)->material.BaseColor);
  EXPECT_EQ(pet->Hats->GetActiveHatId(), 2);
  const auto& hats = pet->Hats->Hats;
  for (size_t i = 0; i < hats.size(); ++i)
    for (auto& r : hats[i].Renderers) EXPECT_EQ(r->enabled(), i == 1) << "hat " << i + 1;
}

TEST_F(CatTemplate, HatsOverTheHeadFoldTheEarsAwayAndTheRestLeaveThem) {
  PetController* pet = Spawn(0, 0);
  ASSERT_TRUE(pet);
  PetHats* rack = pet->Hats.Get();
  ASSERT_EQ(rack->Ears.size(), 2u);
  auto earsShown = [&] {
    int shown = 0;
    // Ears are hidden through their object's active flag, not through a renderer. An empty
    // reference counts as not shown.
    for (auto& e : rack->Ears) shown += e.Get() && e->activeSelf();
    return shown;
  };
  EXPECT_EQ(earsShown(), 2) << "no hat";
  int covering = 0;
  for (int id = 1; id <= static_cast<int>(rack->Hats.size()); ++id) {
    SCOPED_TRACE(id);
    // Hats follow one another without a return to 0, so a hat that leaves the ears alone must also
    // bring back those folded by the hat before it.
    rack->SetHat(id);
    const bool covers = rack->Hats[static_cast<size_t>(id - 1)].CoversEars;
    covering += covers;
    EXPECT_EQ(earsShown(), covers ? 0 : 2);
  }
  // Together the two bounds make sure that the loop met both kinds of hat.
  EXPECT_GT(covering, 0);
  EXPECT_LT(covering, static_cast<int>(rack->Hats.size())) << "a bow or a halo leaves the ears be";
  rack->SetHat(0);
  EXPECT_EQ(earsShown(), 2) << "back when the hat comes off";
}

TEST_F(CatTemplate, RunsJumpsAndLandsOnAFloor) {
  PetController* pet = Spawn(0, 0);
  ASSERT_TRUE(pet);
  pet->UserInput()->SetEnabled(false);  // no input system here: the feeder is the stick
  auto* stick = pet->gameObject()->AddComponent<StickFeeder>();
  stick->Movement = {0, 0, 1};
  Frames(50);
  const Vector3 p = pet->transform()->position();
  EXPECT_GT(p.z, 0.5f * pet->MoveSpeed * 0.5f);  // most of a second at full speed
  EXPECT_TRUE(pet->Grounded());
  pet->LocalJump();
  Frames(10);
  EXPECT_FALSE(pet->Grounded());
  Frames(100);
  EXPECT_TRUE(pet->Grounded());
  EXPECT_NEAR(pet->transform()->position().y, 0.07f, 0.02f);  // resting on its capsule
}

}  // namespace
}  // namespace zb::game::testing
