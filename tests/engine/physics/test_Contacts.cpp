// Contact-begin callbacks: once per start of contact, to both sides, after
// the step, with the other collider, its object and the relative velocity.

#include "PhysicsTestSupport.h"

namespace zbtest {
namespace {

using ContactTest = PhysicsTest;

// Both field strings are pasted in behind an existing member, so each must be empty or start with
// a comma: R"(, "IsKinematic": true)" lands inside the Rigidbody entry, while extra lands beside
// the name and carries tag or layer. The box collider keeps its default size, and the tests count
// on a half height of 0.5: a body at y = 0.5 rests on the floor. The FixedDriver does nothing
// until a test sets its step.
std::string Body(const std::string& name, Vector3 p, const std::string& bodyFields, const std::string& extra = "") {
  return R"({"name": ")" + name + R"(")" + extra + R"(, "transform": {"position": [)" + std::to_string(p.x) + "," +
         std::to_string(p.y) + "," + std::to_string(p.z) + R"(]},
     "components": [{"type": "Rigidbody")" +
         bodyFields + R"(}, {"type": "BoxCollider"},
                    {"type": "ContactRecorder"}, {"type": "FixedDriver"}]})";
}

TEST_F(ContactTest, ALandingBodyReportsOneBeginToEachSide) {
  Build(Floor() + "," + Body("Crate", {0, 2.5f, 0}, ""));
  auto* crate = Get<ContactRecorder>("Crate");
  auto* floor = Get<ContactRecorder>("Floor");
  // 200 frames of 0.02 s are 4 s, and the fall takes about 0.64 s. The rest is time at rest, in
  // which a contact reported anew at each step would push the counts above 1.
  Steps(200);  // lands, settles and rests for seconds
  ASSERT_EQ(crate->collisions.size(), 1u);
  ASSERT_EQ(floor->collisions.size(), 1u);
  const auto& c = crate->collisions[0];
  EXPECT_EQ(c.other, "Floor");
  EXPECT_FALSE(c.otherHasBody);
  EXPECT_GE(c.points, 1u);
  EXPECT_NEAR(c.normal.y, 1.0f, 1e-3f) << "from the floor towards the crate";
  // Fell 2 units: about sqrt(2 g h) = 6.26 units/s when it met the floor;
  // the floor's velocity minus the crate's points up.
  EXPECT_NEAR(c.relativeVelocity.y, std::sqrt(2.0f * 9.81f * 2.0f), 0.35f);
  // The floor sees the same contact mirrored. Each side gets the other's velocity minus its own
  // and a normal pointing towards itself, so both y values change sign.
  EXPECT_EQ(floor->collisions[0].other, "Crate");
  EXPECT_TRUE(floor->collisions[0].otherHasBody);
  EXPECT_NEAR(floor->collisions[0].relativeVelocity.y, -c.relativeVelocity.y, 1e-5f);
  EXPECT_NEAR(floor->collisions[0].normal.y, -1.0f, 1e-3f);
}

TEST_F(ContactTest, ContactsStartAgainAfterSeparating) {
  Build(Floor() + "," + Body("Crate", {0, 0.5f, 0}, ""));
  auto* crate = Get<ContactRecorder>("Crate");
  auto* rb = Get<Rigidbody>("Crate");
  Steps(10);
  EXPECT_EQ(crate->collisions.size(), 1u);
  // At 5 units/s upwards the flight lasts 2 * 5 / 9.81 = 1.02 s, about 51 steps. The 100 steps
  // below therefore cover the landing as well, which has to count as a second begin.
  rb->SetVelocity({0, 5, 0});  // hop: leaves the floor for about a second
  Steps(100);
  EXPECT_EQ(crate->collisions.size(), 2u);
}

TEST_F(ContactTest, KinematicSweptMovePushesAndReportsContacts) {
  // A kinematic pusher moved by MovePosition into a resting dynamic crate.
  Build(Floor() + "," + Body("Pusher", {-3, 0.5f, 0}, R"(, "IsKinematic": true)") + "," +
        Body("Crate", {0, 0.5f, 0}, ""));
  auto* pusher = Get<Rigidbody>("Pusher");
  Transform* pt = Find("Pusher")->transform();
  // The target is worked out from the transform, which holds the pose written by the previous
  // step, so each fixed step adds 3 * 0.02 = 0.06 units. The velocity expected at the end follows
  // from this move; nothing sets it directly.
  Get<FixedDriver>("Pusher")->step = [pusher, pt](FixedDriver&) {
    pusher->MovePosition(pt->position() + Vector3{3.0f * Time::DeltaTime(), 0, 0});
  };
  Steps(75);  // 1.5 s at 3 units/s: 4.5 units, 2 past first touch
  auto* crate = Get<ContactRecorder>("Crate");
  // The crate also records its contact with the floor, so the pusher's hit has to be looked up by
  // name and not by index.
  const ContactRecorder::Hit* first = nullptr;
  for (auto& h : crate->collisions)
    if (h.other == "Pusher" && !first) first = &h;
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->relativeVelocity.x, 3.0f, 0.1f) << "the pusher's swept velocity";
  EXPECT_GT(first->normal.x, 0.9f) << "from the pusher towards the crate";
  for (auto& h : Get<ContactRecorder>("Pusher")->collisions)
    EXPECT_EQ(h.other, "Crate") << "kinematic against static reports nothing";
  // The pusher ends at -3 + 4.5 = 1.5 with its leading face at x = 2. A crate that was really
  // pushed has its centre near 2.5 or further, well clear of this bound.
  EXPECT_GT(Find("Crate")->transform()->position().x, 1.5f);
  EXPECT_NEAR(pt->position().x, 1.5f, 1e-3f) << "the kinematic move reaches the transform";
  EXPECT_NEAR(pusher->velocity().x, 3.0f, 1e-3f);
}

TEST_F(ContactTest, AKnockedObjectTurnsDynamicInItsCallbackAndIsNotReportedTwice) {
  // The knock-over pattern: a resting kinematic vase, a "Player" cat driving
  // into it; the vase turns dynamic inside the callback and flies off.
  Build(Floor() + "," + Body("Vase", {2, 0.5f, 0}, R"(, "IsKinematic": true)") + "," +
        Body("Cat", {0, 0.5f, 0}, R"(, "Constraints": 56)", R"(, "tag": "Player", "layer": "Player")"));
  // The vase's near face is at x = 1.5 and the cat's front at 0.5, so at 0.08 units per step the
  // cat needs about 13 of the first 30 steps to arrive. The constraint value 56 freezes the cat's
  // rotation, so it slides without tipping.
  auto* vase = Get<ContactRecorder>("Vase");
  auto* vaseBody = Get<Rigidbody>("Vase");
  // The relative velocity is the other body's minus the vase's, and the vase is at rest, so it is
  // simply the cat's velocity, about (4, 0, 0). The kinematic check lets the reaction run just
  // once, and the tag check keeps other contacts from setting it off.
  vase->onHit = [vaseBody](const Collision& c) {
    if (!c.gameObject->CompareTag("Player") || !vaseBody->isKinematic()) return;
    vaseBody->SetIsKinematic(false);
    vaseBody->SetVelocity(c.relativeVelocity + Vector3{0, 0.5f, 0});
  };
  auto* cat = Get<Rigidbody>("Cat");
  // The cat drives at 4 units/s until the vase goes, then stops.
  Get<FixedDriver>("Cat")->step = [cat, vaseBody](FixedDriver&) {
    // Keeping the current y velocity leaves gravity in charge of the vertical motion. The flag
    // changes in a callback after the step, so the cat stops at its next FixedUpdate.
    cat->SetVelocity({vaseBody->isKinematic() ? 4.0f : 0.0f, cat->velocity().y, 0});
  };
  Steps(30);
  // The count is a lower bound because the vase, once dynamic, can also record the floor. What
  // matters is that the cat comes first.
  ASSERT_GE(vase->collisions.size(), 1u);
  EXPECT_EQ(vase->collisions[0].other, "Cat") << "nothing reported while resting kinematic on the floor";
  EXPECT_EQ(vase->collisions[0].otherTag, "Player");
  EXPECT_EQ(vase->collisions[0].otherLayer, Layers::NameToIndex("Player"));
  EXPECT_NEAR(vase->collisions[0].relativeVelocity.x, 4.0f, 0.2f);
  EXPECT_FALSE(vaseBody->isKinematic());
  EXPECT_GT(Find("Vase")->transform()->position().x, 2.5f);
  Steps(100);
  int catHits = 0;
  for (auto& h : vase->collisions) catHits += h.other == "Cat";
  EXPECT_EQ(catHits, 1) << "one contact start, however long the bodies stay close";
}

TEST_F(ContactTest, NoContactsWithCollisionDetectionOff) {
  Build(Floor() + "," + Body("Ghost", {0, 1, 0}, R"(, "DetectCollisions": false)"));
  // One second of free fall is about 4.9 units, which takes the ghost from y = 1 to about -3.9,
  // below the floor's underside at -1.
  Steps(50);
  EXPECT_TRUE(Get<ContactRecorder>("Ghost")->collisions.empty());
  EXPECT_TRUE(Get<ContactRecorder>("Floor")->collisions.empty());
  EXPECT_LT(Find("Ghost")->transform()->position().y, -1.0f) << "falls through";
  EXPECT_FALSE(physics->Raycast({0, 10, 0}, Vector3::Down(), 20, Layers::kAllLayers)->collider->gameObject()->name ==
               "Ghost");
}

TEST_F(ContactTest, TurningDetectionOffAndOnWhileTouchingStartsANewContact) {
  // The glide back: collisions off while moving home, on again at rest.
  Build(Floor() + "," + Body("Vase", {0, 0.5f, 0}, R"(, "IsKinematic": true)") + "," +
        Body("Crate", {1.05f, 0.5f, 0}, ""));
  auto* vase = Get<Rigidbody>("Vase");
  Transform* vt = Find("Vase")->transform();
  auto* rec = Get<ContactRecorder>("Vase");
  // Detection goes off before the first move. The vase's leading face passes the crate's near face
  // at x = 0.55 during the loop and ends at 0.59, an overlap of about 0.04 that must stay
  // unreported until detection returns.
  vase->SetDetectCollisions(false);
  for (int i = 0; i < 10; ++i) {
    vt->SetPosition({0.01f * i, 0.5f, 0});
    Steps(1);
  }
  EXPECT_TRUE(rec->collisions.empty());
  vase->SetDetectCollisions(true);
  Steps(5);
  // Exactly one hit is possible here although the vase also stands on the floor, because a
  // kinematic body against a static one reports nothing.
  ASSERT_EQ(rec->collisions.size(), 1u) << "the crate was touching when detection came back";
  EXPECT_EQ(rec->collisions[0].other, "Crate");
}

TEST_F(ContactTest, TriggersReportEnterOnceAndNeverPush) {
  Build(Floor() + R"(, {"name": "Zone", "transform": {"position": [0, 3, 0]},
      "components": [{"type": "BoxCollider", "Size": [4, 1, 4], "IsTrigger": true}, {"type": "ContactRecorder"}]},)" +
        Body("Crate", {0, 6, 0}, ""));
  Steps(150);
  // Comparing the whole list checks the name and the count together: a second enter while the
  // crate passes through would make it longer.
  EXPECT_EQ(Get<ContactRecorder>("Zone")->triggers, std::vector<std::string>{"Crate"});
  EXPECT_EQ(Get<ContactRecorder>("Crate")->triggers, std::vector<std::string>{"Zone"});
  EXPECT_TRUE(Get<ContactRecorder>("Zone")->collisions.empty());
  EXPECT_NEAR(Find("Crate")->transform()->position().y, 0.5f, 0.05f) << "fell through the trigger onto the floor";
  // The zone lies above the landed crate, so it would be the nearest hit for this ray if casts
  // counted triggers.
  EXPECT_FALSE(physics->Raycast({0, 10, 0}, Vector3::Down())->collider->gameObject()->name == "Zone")
      << "casts ignore triggers";
}

TEST_F(ContactTest, CallbacksComeAfterTheStepAndPosesAreWrittenFirst) {
  Build(Floor() + "," + Body("Crate", {0, 1.0f, 0}, ""));
  auto* rec = Get<ContactRecorder>("Crate");
  float yAtCallback = 0;
  // The hit is recorded before onHit runs, so the size check below also proves that this value was
  // written; its initial 0 would pass the height check by itself.
  rec->onHit = [&](const Collision&) { yAtCallback = Find("Crate")->transform()->position().y; };
  Steps(60);
  ASSERT_EQ(rec->collisions.size(), 1u);
  // The crate lands at about 3.1 units/s, or 0.06 units per step, so a pose from before the step
  // could still read up to about 0.56.
  EXPECT_LT(yAtCallback, 0.52f) << "the transform already shows the pose after the step that made the contact";
}

TEST_F(ContactTest, LayerMatrixDecidesWhoTouches) {
  // Two floors, one above the other: a body on a layer that ignores the upper
  // floor's layer falls through it onto the lower one.
  Layers::SetCollision(Layers::NameToIndex("Human"), Layers::NameToIndex("Ground"), false);
  Build(R"({"name": "Upper", "layer": "Ground", "transform": {"position": [0, 2, 0]},
            "components": [{"type": "BoxCollider", "Size": [10, 0.2, 10]}, {"type": "ContactRecorder"}]},)" +
        Floor("Lower") + "," + Body("Person", {0, 4, 0}, "", R"(, "layer": "Human")") + "," +
        Body("Box", {3, 4, 0}, ""));
  Steps(150);
  // Resting heights tell the floors apart: the lower top is at 0, giving a centre of 0.5, and the
  // upper top is at 2 + 0.1 = 2.1, giving 2.6. The box on the default layer shows that the upper
  // floor still holds others.
  EXPECT_NEAR(Find("Person")->transform()->position().y, 0.5f, 0.05f);
  EXPECT_NEAR(Find("Box")->transform()->position().y, 2.6f, 0.05f);
  EXPECT_TRUE(Get<ContactRecorder>("Upper")->collisions.size() == 1u);
  EXPECT_EQ(Get<ContactRecorder>("Person")->collisions.size(), 1u);
  // Changing the matrix at run time refilters at the next step.
  Layers::SetCollision(Layers::NameToIndex("Human"), Layers::NameToIndex("Ground"), true);
  Find("Person")->transform()->SetPosition({0, 4, 0});
  Steps(100);
  EXPECT_NEAR(Find("Person")->transform()->position().y, 2.6f, 0.05f);
}

TEST_F(ContactTest, ChangingAnObjectsLayerRefiltersItsBody) {
  // The rule is in force from the start but does not affect the crate yet, as both it and the
  // floor begin on layer 0. The crate can settle first, and only the later SetLayer makes it fall.
  Layers::SetCollision(Layers::NameToIndex("Human"), 0, false);
  Build(Floor() + "," + Body("Crate", {0, 0.5f, 0}, ""));
  Steps(20);
  Find("Crate")->SetLayer(Layers::NameToIndex("Human"));
  Steps(30);
  EXPECT_LT(Find("Crate")->transform()->position().y, 0.0f);
}

TEST_F(ContactTest, DestroyingAnObjectInsideItsCallbackIsSafe) {
  Build(Floor() + "," + Body("A", {0, 1, 0}, "") + "," + Body("B", {0, 2.2f, 0}, ""));
  // Each reaction destroys the other object and deactivates its own, so both sides of a contact
  // are withdrawn while its callback is still running. The name is captured by value because the
  // loop variable is gone by then.
  for (const char* n : {"A", "B"})
    Get<ContactRecorder>(n)->onHit = [this, n](const Collision& c) {
      World::Destroy(c.gameObject);
      Find(n)->SetActive(false);
    };
  Steps(60);
  // There is no state to compare: running all 60 steps to the end is the result.
  SUCCEED();
}

}  // namespace
}  // namespace zbtest
