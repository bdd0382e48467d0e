// Scene files: every field kind, references, layers and the error table.
#include <gtest/gtest.h>

#include <cmath>

#include "DataTestSupport.h"
#include "engine/core/Log.h"
#include "engine/data/ComponentJson.h"

using namespace zb;
using namespace zbtest;

namespace {

// Builds scenes from JSON and checks the objects, field values and references that come out, then
// the error text for input that must be refused. Build fills the world's active scene, where
// objects stay dormant until Wake starts their lifecycle; BuildError returns the message of a
// build that is expected to fail. Accepted input is covered test by test, while bad input sits in
// one table that a parameterised test runs row by row. The last test closes the circle by writing
// a component to JSON and loading it again.
bool Near(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // The inner fabs drops the sign and the outer one measures the distance from 1: a dot product of
  // -1 gives 0 and passes. This holds only for quaternions of unit length.
  return std::fabs(std::fabs(d) - 1.0f) < 1e-5f;
}

class SceneLoaderTest : public DataFixture {};

}  // namespace

// --- Field kinds ----------------------------------------------------------------

TEST_F(SceneLoaderTest, EveryFieldKindReadsBackAsWritten) {
  // Words holds an empty string and Grid an empty inner list, because empty elements must be kept
  // and not dropped. Escaped quotes and a non-ASCII letter in Label check that text comes through
  // unchanged.
  ASSERT_TRUE(Build(R"({"objects": [
    {"name": "Box", "components": [{"type": "AllFields",
      "Flag": true, "Count": -42, "Speed": 2.5, "Label": "héllo \"cat\"",
      "Size": [1, 2], "Offset": [1.5, -2, 3], "Turn": [0, 90, 0], "Tint": [0.25, 0.5, 0.75, 0.5],
      "Feeling": 7, "Numbers": [3, 1, 2], "Words": ["a", ""], "Points": [[1, 2, 3], [4, 5, 6]],
      "Grid": [[1], [], [2, 3]]}]}]})"));
  auto* f = Get<AllFields>("Box");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Flag);
  EXPECT_EQ(f->Count, -42);
  EXPECT_FLOAT_EQ(f->Speed, 2.5f);
  EXPECT_EQ(f->Label, "héllo \"cat\"");
  EXPECT_EQ(f->Size, Vector2(1, 2));
  EXPECT_EQ(f->Offset, Vector3(1.5f, -2, 3));
  // Three numbers for a rotation are Euler angles in degrees.
  EXPECT_TRUE(Near(f->Turn, Quaternion::Euler(0, 90, 0)));
  EXPECT_EQ(f->Tint, Color(0.25f, 0.5f, 0.75f, 0.5f));
  // The enum is written in the file as its number, here 7 for Grumpy.
  EXPECT_EQ(f->Feeling, Mood::Grumpy);
  EXPECT_EQ(f->Numbers, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(f->Words, (std::vector<std::string>{"a", ""}));
  ASSERT_EQ(f->Points.size(), 2u);
  EXPECT_EQ(f->Points[1], Vector3(4, 5, 6));
  EXPECT_EQ(f->Grid, (std::vector<std::vector<int>>{{1}, {}, {2, 3}}));
}

TEST_F(SceneLoaderTest, ValueFormsAndDefaults) {
  struct Case {
    const char* json;
    std::function<void(const AllFields&)> check;
  };
  // The colour "#ff8000" gives 255, 128 and 0, each over 255, with alpha 1. Eight digits add the
  // alpha, so a final 80 becomes 128 / 255, and a list of three numbers also gets alpha 1. Four
  // numbers for Turn are a quaternion in the order x, y, z, w: 0.7071068 is the sine and the
  // cosine of 45 degrees, half of the 90 degree turn about z.
  const Case cases[] = {
      {R"("Tint": "#ff8000")", [](const AllFields& f) { EXPECT_EQ(f.Tint, Color(1, 128 / 255.0f, 0, 1)); }},
      {R"("Tint": "#00000080")", [](const AllFields& f) { EXPECT_EQ(f.Tint, Color(0, 0, 0, 128 / 255.0f)); }},
      {R"("Tint": [1, 0, 0])", [](const AllFields& f) { EXPECT_EQ(f.Tint, Color(1, 0, 0, 1)); }},
      {R"("Speed": 3)", [](const AllFields& f) { EXPECT_FLOAT_EQ(f.Speed, 3.0f); }},
      {R"("Turn": [0, 0, 0.7071068, 0.7071068])",
       [](const AllFields& f) { EXPECT_TRUE(Near(f.Turn, Quaternion::Euler(0, 0, 90))); }},
      // Fields the file does not name keep the component's defaults.
      {R"("Count": 1)",
       [](const AllFields& f) {
         EXPECT_FALSE(f.Flag);
         EXPECT_EQ(f.Tint, Color());
         EXPECT_TRUE(f.Numbers.empty());
       }},
      {R"("Numbers": [])", [](const AllFields& f) { EXPECT_TRUE(f.Numbers.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A new scene for each case keeps their objects apart; they are all named "A", and Find must
    // return the one just built.
    Scene s("S");
    std::string e;
    ASSERT_TRUE(loader
                    .BuildScene(world,
                                SceneSource::Text(
                                    "scenes/T.json",
                                    std::string(R"({"objects": [{"name": "A", "components": [{"type": "AllFields", )") +
                                        c.json + "}]}]}"),
                                s)
                    ->RunToEnd(&e))
        << e;
    c.check(*s.Find("A")->GetComponent<AllFields>());
  }
}

TEST_F(SceneLoaderTest, ObjectKeysTransformAndHierarchy) {
  ASSERT_TRUE(Build(R"({"objects": [
    // comments are allowed
    {"name": "House", "tag": "Building", "layer": 3, "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
     "children": [
       {"name": "Kitchen", "active": false, "children": [{"name": "Vase", "components": [{"type": "Marker", "Value": 5}]}]},
       {"name": "Hall"}]},
    {"name": "Garden", "layer": "Default"}]})"));
  GameObject* house = Find("House");
  ASSERT_NE(house, nullptr);
  EXPECT_EQ(house->tag, "Building");
  EXPECT_EQ(house->layer(), 3);
  EXPECT_EQ(house->transform()->localPosition(), Vector3(1, 2, 3));
  EXPECT_TRUE(Near(house->transform()->localRotation(), Quaternion::Euler(0, 90, 0)));
  EXPECT_EQ(house->transform()->localScale(), Vector3(2, 2, 2));
  // Children keep the order in which the file lists them, so GetChild can rely on it.
  ASSERT_EQ(house->transform()->ChildCount(), 2);
  EXPECT_EQ(house->transform()->GetChild(0)->gameObject()->name, "Kitchen");
  EXPECT_EQ(house->transform()->GetChild(1)->gameObject()->name, "Hall");
  GameObject* vase = Find("House/Kitchen/Vase");
  ASSERT_NE(vase, nullptr);
  EXPECT_FALSE(Find("House/Kitchen")->activeSelf());
  // Vase is not switched off itself; it is inactive because its parent Kitchen is.
  EXPECT_FALSE(vase->activeInHierarchy());
  // An object without a tag in the file gets Untagged.
  EXPECT_EQ(vase->tag, "Untagged");
  // A layer may be written as a name as well as a number, and Default is layer 0.
  EXPECT_EQ(Find("Garden")->layer(), 0);
  // Dormant until woken: no lifecycle has run.
  EXPECT_FALSE(vase->IsLive());
  EXPECT_EQ(vase->GetComponent<Marker>()->attaches, 0);
  Wake();
  // Live and active are separate: Vase goes live and is attached although Kitchen is inactive.
  EXPECT_TRUE(vase->IsLive());
  EXPECT_EQ(vase->GetComponent<Marker>()->attaches, 1);
  EXPECT_EQ(vase->GetComponent<Marker>()->Value, 5);
}

// Awake also runs on a disabled behaviour, but OnEnable does not, so only the second Mover counts
// an enable. Two components of one type on the same object are allowed and keep their file order,
// which the indices below rely on.
TEST_F(SceneLoaderTest, DisabledBehaviourWakesWithoutOnEnable) {
  ASSERT_TRUE(Build(R"({"objects": [{"name": "A", "components": [
    {"type": "Mover", "enabled": false}, {"type": "Mover"}]}]})"));
  Wake();
  auto movers = Find("A")->GetComponents<Mover>();
  ASSERT_EQ(movers.size(), 2u);
  EXPECT_FALSE(movers[0]->enabled());
  EXPECT_EQ(movers[0]->awakes, 1);
  EXPECT_EQ(movers[0]->enables, 0);
  EXPECT_EQ(movers[1]->enables, 1);
}

TEST_F(SceneLoaderTest, LayerNamesGoThroughTheResolver) {
  // The resolver turns a layer name into its number and answers -1 for a name it does not know,
  // which the loader must report as an error. A layer given as a number is taken as it is; 31 is
  // the highest, since 32 is refused in the error table.
  loader.SetLayerResolver([](std::string_view n) { return n == "Player" ? 8 : n == "Default" ? 0 : -1; });
  ASSERT_TRUE(Build(R"({"objects": [{"name": "Cat", "layer": "Player"}, {"name": "Rock", "layer": 31}]})"));
  EXPECT_EQ(Find("Cat")->layer(), 8);
  EXPECT_EQ(Find("Rock")->layer(), 31);
  EXPECT_NE(BuildError(R"({"objects": [{"name": "X", "layer": "Water"}]})").find("unknown layer \"Water\""),
            std::string::npos);
}

// --- References -----------------------------------------------------------------

TEST_F(SceneLoaderTest, ReferencesByPathAndIdResolveAfterTheWholeTree) {
  // Each reference points forward or into an inactive subtree: resolution
  // must wait for the whole tree.
  ASSERT_TRUE(Build(R"({"objects": [
    {"name": "Hub", "components": [{"type": "AllFields",
       "Other": "Yard/Shed", "Anchor": {"id": "door"}, "Driver": {"path": "Car"},
       "Friends": ["Car", {"id": "door"}, "Hub", "Yard/Shed"]}]},
    {"name": "Yard", "active": false, "children": [
       {"name": "Shed", "children": [{"name": "Door", "id": "door"}]}]},
    {"name": "Car", "components": [{"type": "Mover", "Goal": {"id": "door"}}]}]})"));
  auto* f = Get<AllFields>("Hub");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Other.Get(), Find("Yard/Shed"));
  // The same way of writing a reference gives the object, its Transform or a component on it,
  // depending on the type of the field. A plain string, {"path": ...} and {"id": ...} are all
  // accepted.
  EXPECT_EQ(f->Anchor.Get(), Find("Yard/Shed/Door")->transform());
  EXPECT_EQ(f->Driver.Get(), Get<Mover>("Car"));
  ASSERT_EQ(f->Friends.size(), 4u);
  EXPECT_EQ(f->Friends[0].Get(), Find("Car"));
  EXPECT_EQ(f->Friends[1].Get(), Find("Yard/Shed/Door"));
  // An object may refer to itself by its path.
  EXPECT_EQ(f->Friends[2].Get(), Find("Hub"));
  EXPECT_EQ(f->Friends[3].Get(), Find("Yard/Shed"));
  Wake();
  // References are in place before Awake runs.
  EXPECT_TRUE(Get<Mover>("Car")->goalSetAtAwake);
}

TEST_F(SceneLoaderTest, NullReferenceStaysEmpty) {
  ASSERT_TRUE(Build(
      R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Other": null, "Friends": [null, "A"]}]}]})"));
  auto* f = Get<AllFields>("A");
  EXPECT_FALSE(f->Other);
  // A null in a list keeps its slot, so the entries after it keep their index.
  ASSERT_EQ(f->Friends.size(), 2u);
  EXPECT_FALSE(f->Friends[0]);
  EXPECT_EQ(f->Friends[1].Get(), Find("A"));
}

// --- Errors ----------------------------------------------------------------------

struct ErrorCase {
  // Used as the name of the generated test, so it must be unique in the table and made of letters
  // and digits only.
  const char* name;
  const char* scene;
  std::vector<const char*> expect;  ///< every one appears in the error line
  // Pairs of a prefab name, without folder or extension, and its JSON text. The empty default lets
  // a row that needs no prefab leave it out.
  std::vector<std::pair<const char*, const char*>> prefabs = {};
};

// Joins the scene fixture with the table, so each row runs as a test of its own with a new world
// and assets folder.
class SceneLoadErrors : public SceneLoaderTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SceneLoadErrors, FailCleanlyWithOneLineNamingFileObjectAndField) {
  const ErrorCase& c = GetParam();
  // Prefab files have to be there before the build, because the scene refers to them by name. The
  // loop case needs two of them, a and b, each holding the other as a child.
  for (auto& [name, text] : c.prefabs) assets.Write(std::string("prefabs/") + name + ".json", text);
  // Taken before the build, so an equal count afterwards means that the failed load released all
  // it had created.
  size_t liveBefore = Object::LiveCount();
  std::string e = BuildError(c.scene);
  ASSERT_FALSE(e.empty());
  // Looks for fragments and not for the whole line, so the words around them can change without
  // touching the table.
  for (const char* needle : c.expect)
    EXPECT_NE(e.find(needle), std::string::npos) << "missing \"" << needle << "\" in: " << e;
  // The input of MalformedJson spans several lines, and messages from inside a prefab carry the
  // instance as well; both must still come out as a single line.
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  // Nothing is left behind: the throw-away scene took every dormant object.
  EXPECT_EQ(Object::LiveCount(), liveBefore);
  EXPECT_EQ(world.ActiveScene().ObjectCount(), 0u);
}

// Object paths in the messages start at the scene root, as in A/B, and list positions follow the
// field name: in [[1], [2, "x"]] the bad value is Grid[1][1]. A bad field inside a prefab is
// reported with the prefab's file and the instance that used it. A bad override is reported
// against the scene file, because that is where it is written. References inside a prefab are
// looked up within that prefab only, so Outside is dangling even though the scene has such an
// object.
const ErrorCase kErrorCases[] = {
    {"MalformedJson", "{\"objects\": [\n  {\"name\": \"A\",,}\n]}", {"scenes/Test.json", "malformed JSON at line 2"}},
    {"NotAnObjectList", R"({"objects": {"name": "A"}})", {"scenes/Test.json", "\"objects\"", "expected a list"}},
    {"UnknownTopKey", R"({"objects": [], "Objects": []})", {"scenes/Test.json", "\"Objects\"", "unknown key"}},
    {"UnknownComponentType",
     R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
     {"scenes/Test.json", "object \"A/B\"", "\"Nope\"", "unknown component type"}},
    {"UnknownField",
     R"({"objects": [{"name": "A", "components": [{"type": "Mover", "Sped": 2}]}]})",
     {"scenes/Test.json", "object \"A\"", "field \"Mover.Sped\"", "unknown field"}},
    {"WrongValueType",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Count": "three"}]}]})",
     {"object \"A\"", "field \"AllFields.Count\"", "expected an integer, got a string"}},
    {"FractionForInteger",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Count": 1.5}]}]})",
     {"field \"AllFields.Count\"", "expected an integer"}},
    {"WrongListElement",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Numbers": [1, true]}]}]})",
     {"field \"AllFields.Numbers[1]\"", "expected an integer, got a boolean"}},
    {"WrongNestedListElement",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Grid": [[1], [2, "x"]]}]}]})",
     {"field \"AllFields.Grid[1][1]\""}},
    {"ShortVector",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Offset": [1, 2]}]}]})",
     {"field \"AllFields.Offset\"", "expected [x, y, z]"}},
    {"BadColour",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Tint": "#12345g"}]}]})",
     {"field \"AllFields.Tint\"", "#12345g"}},
    {"BadReferenceForm",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Other": 5}]}]})",
     {"field \"AllFields.Other\"", "expected a reference"}},
    {"DanglingPath",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Other": "A/Missing"}]}]})",
     {"scenes/Test.json", "object \"A\"", "field \"AllFields.Other\"", "dangling reference", "A/Missing"}},
    {"DanglingId",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Friends": ["A", {"id": "x"}]}]}]})",
     {"field \"AllFields.Friends[1]\"", "no object with id \"x\""}},
    {"ReferencedObjectLacksComponent",
     R"({"objects": [{"name": "A", "components": [{"type": "AllFields", "Driver": "B"}]}, {"name": "B"}]})",
     {"field \"AllFields.Driver\"", "object \"B\" has no Mover component"}},
    {"DuplicateId",
     R"({"objects": [{"name": "A", "id": "x"}, {"name": "B", "id": "x"}]})",
     {"object \"B\"", "field \"id\"", "already used by \"A\""}},
    {"UnknownObjectKey",
     R"({"objects": [{"name": "A", "actve": false}]})",
     {"object \"A\"", "field \"actve\"", "unknown object key"}},
    {"UnknownTransformKey",
     R"({"objects": [{"name": "A", "transform": {"pos": [0, 0, 0]}}]})",
     {"field \"transform.pos\""}},
    {"BadTransformValue",
     R"({"objects": [{"name": "A", "transform": {"scale": 2}}]})",
     {"field \"transform.scale\"", "expected [x, y, z]"}},
    {"TransformAsComponent",
     R"({"objects": [{"name": "A", "components": [{"type": "Transform"}]}]})",
     {"field \"Transform\"", "\"transform\" key"}},
    {"UnknownLayer", R"({"objects": [{"name": "A", "layer": "Water"}]})", {"field \"layer\"", "unknown layer"}},
    {"LayerOutOfRange", R"({"objects": [{"name": "A", "layer": 32}]})", {"field \"layer\"", "out of range"}},
    {"DisablingAPlainComponent",
     R"({"objects": [{"name": "A", "components": [{"type": "Marker", "enabled": false}]}]})",
     {"field \"Marker.enabled\"", "only behaviours"}},
    {"OverridesWithoutPrefab", R"({"objects": [{"name": "A", "overrides": {}}]})", {"field \"overrides\""}},
    {"MissingPrefab",
     R"({"objects": [{"name": "Room", "children": [{"prefab": "ghost", "name": "G"}]}]})",
     {"scenes/Test.json", "object \"Room/G\"", "field \"prefab\"", "\"ghost\"", "prefabs/ghost.json"}},
    {"PrefabNameLeavingTheFolder",
     R"({"objects": [{"prefab": "../scenes/Test"}]})",
     {"field \"prefab\"", "bad prefab name"}},
    {"PrefabLoop",
     R"({"objects": [{"prefab": "a"}]})",
     {"prefab loop: a -> b -> a"},
     {{"a", R"({"name": "A", "children": [{"prefab": "b"}]})"},
      {"b", R"({"name": "B", "children": [{"prefab": "a"}]})"}}},
    {"PrefabSelfLoop", R"({"objects": [{"prefab": "a"}]})", {"prefab loop: a -> a"}, {{"a", R"({"prefab": "a"})"}}},
    {"ErrorInsidePrefabNamesThePrefabAndTheInstance",
     R"({"objects": [{"name": "Pets", "children": [{"prefab": "cat", "name": "Tom"}]}]})",
     {"prefabs/cat.json", "object \"Pets/Tom/Body\"", "field \"Mover.Speed\"",
      "in prefab instance \"Pets/Tom\" of scenes/Test.json"},
     {{"cat",
       R"({"name": "Cat", "children": [{"name": "Body", "components": [{"type": "Mover", "Speed": "fast"}]}]})"}}},
    {"MalformedPrefab",
     R"({"objects": [{"prefab": "cat"}]})",
     {"scenes/Test.json", "\"cat\"", "malformed JSON"},
     {{"cat", R"({"name": )"}}},
    {"OverrideOfMissingChild",
     R"({"objects": [{"prefab": "cat", "overrides": {"Tail": {"active": false}}}]})",
     {"scenes/Test.json", "object \"Cat\"", "no object \"Tail\""},
     {{"cat", R"({"name": "Cat"})"}}},
    {"OverrideOfMissingComponent",
     R"({"objects": [{"prefab": "cat", "overrides": {"": {"Mover": {"Speed": 2}}}}]})",
     {"scenes/Test.json", "field \"Mover\"", "no Mover component"},
     {{"cat", R"({"name": "Cat"})"}}},
    {"UnknownFieldInOverrideBlamesTheScene",
     R"({"objects": [{"prefab": "cat", "name": "Tom", "overrides": {"Body": {"Mover": {"Sped": 2}}}}]})",
     {"scenes/Test.json", "object \"Tom/Body\"", "field \"Mover.Sped\"", "unknown field"},
     {{"cat", R"({"name": "Cat", "children": [{"name": "Body", "components": [{"type": "Mover"}]}]})"}}},
    {"PrefabReferenceCannotSeeTheScene",
     R"({"objects": [{"name": "Outside"}, {"prefab": "cat"}]})",
     {"prefabs/cat.json", "dangling reference", "\"Outside\"", "in this prefab"},
     {{"cat", R"({"name": "Cat", "components": [{"type": "AllFields", "Other": "Outside"}]})"}}},
};

// Makes one test for each row and names it after the row in place of an index, so a failure report
// tells which case it was.
INSTANTIATE_TEST_SUITE_P(Table, SceneLoadErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneLoaderTest, MissingSceneFileNamesThePath) {
  Scene s("S");
  std::string e;
  // File turns the name Nowhere into scenes/Nowhere.json under the asset root. BuildScene still
  // returns a build to run, and the missing file shows in RunToEnd, which returns false and fills
  // in the error.
  EXPECT_FALSE(loader.BuildScene(world, SceneSource::File("Nowhere"), s)->RunToEnd(&e));
  EXPECT_NE(e.find("scenes/Nowhere.json"), std::string::npos) << e;
  EXPECT_NE(e.find("no such file"), std::string::npos) << e;
}

TEST_F(SceneLoaderTest, BuildsFromTheAssetsFolder) {
  assets.Write("scenes/Room.json",
               R"({"objects": [{"name": "Lamp", "components": [{"type": "Marker", "Value": 3}]}]})");
  std::string e;
  // Builds straight into the active scene, where Get looks for Lamp.
  ASSERT_TRUE(loader.BuildScene(world, SceneSource::File("Room"), world.ActiveScene())->RunToEnd(&e)) << e;
  EXPECT_EQ(Get<Marker>("Lamp")->Value, 3);
}

// --- Writing fields back --------------------------------------------------------

TEST_F(SceneLoaderTest, WrittenFieldsReadBackIdentically) {
  // This component is attached to no object; it only supplies the values to write. They are picked
  // to be hard to write and read back.
  AllFields src;
  src.Flag = true;
  // The smallest 32-bit int. It is written as a subtraction because the literal 2147483648 does
  // not fit in an int.
  src.Count = -2147483647 - 1;
  // 0.1 has no exact binary form, so the exact compare below passes only if enough digits are
  // written to get the same float back.
  src.Speed = 0.1f;
  // The newline and the quotes have to be escaped in the JSON, while the accented letters must
  // come back as the same bytes.
  src.Label = "line\nbreak \"quoted\" ünï";
  src.Size = {1e-7f, -3.25f};
  // 1e30 here and 1e-7 above make the writer deal with very large and very small values. -0.0
  // equals 0 in a float compare, so a lost sign could show only in the compare of the two texts at
  // the end.
  src.Offset = {1e30f, -0.0f, 7};
  src.Turn = Quaternion::Euler(10, 20, 30);
  src.Tint = Color(0.2f, 0.4f, 0.6f, 0.8f);
  src.Feeling = Mood::Playful;
  src.Numbers = {5, -6};
  src.Words = {"x", "", "z"};
  src.Points = {{1, 2, 3}};
  // Starts with an empty inner list, so an empty element has to survive both the writing and the
  // reading.
  src.Grid = {{}, {4, 5}};
  std::string text = ComponentJson::Write(src);
  // References cannot be written; the reader must accept everything else.
  EXPECT_EQ(text.find("\"Other\""), std::string::npos) << text;
  // With position 0, rfind can match only at the very start, so this is a test for a prefix: the
  // type comes first, followed by the fields, beginning with Flag.
  EXPECT_EQ(text.rfind("{\"type\":\"AllFields\",\"Flag\":true", 0), 0u) << text;
  // The written text goes into the components list as it is, so the writer's output has to be a
  // complete component entry for the loader.
  ASSERT_TRUE(Build(R"({"objects": [{"name": "A", "components": [)" + text + "]}]}"));
  auto* f = Get<AllFields>("A");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Flag, src.Flag);
  EXPECT_EQ(f->Count, src.Count);
  EXPECT_EQ(f->Speed, src.Speed);
  EXPECT_EQ(f->Label, src.Label);
  EXPECT_EQ(f->Size, src.Size);
  EXPECT_EQ(f->Offset, src.Offset);
  EXPECT_TRUE(Near(f->Turn, src.Turn));
  EXPECT_EQ(f->Tint, src.Tint);
  EXPECT_EQ(f->Feeling, src.Feeling);
  EXPECT_EQ(f->Numbers, src.Numbers);
  EXPECT_EQ(f->Words, src.Words);
  EXPECT_EQ(f->Points, src.Points);
  EXPECT_EQ(f->Grid, src.Grid);
  // And writing the loaded component gives the same text.
  EXPECT_EQ(ComponentJson::Write(*f), text);
}
