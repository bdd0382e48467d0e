// UI event wiring: methods by name, argument texts, targets by path.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "engine/data/MethodInvoker.h"

using namespace zb;
using namespace zbtest;

namespace {
// Checks that methods can be called by name with a text argument: on a component directly, through
// a scene path, and through a stored binding. Collect lists the methods a component reflects,
// Invoke picks one and converts the text to its argument kind, and InvokeTarget and Bind first
// find the object and component in the scene. The fixture adds nothing to DataFixture, whose world
// and helpers are used as they are.
class MethodInvokerTest : public DataFixture {};
}  // namespace

TEST_F(MethodInvokerTest, CollectsWhatReflectLists) {
  Mover m;
  auto methods = MethodInvoker::Collect(m);
  std::vector<std::string> names;
  for (auto& b : methods) names.push_back(b.name);
  // The vector compare checks the order as well as the names, and methods[1] below relies on it to
  // be SetSpeed.
  EXPECT_EQ(names, (std::vector<std::string>{"Go", "SetSpeed", "SetCount", "SetOn", "Say"}));
  EXPECT_EQ(methods[1].args, (std::vector<ArgKind>{ArgKind::Float}));
  Marker plain;
  EXPECT_TRUE(MethodInvoker::Collect(plain).empty());
}

TEST_F(MethodInvokerTest, InvokesByNameWithArgumentText) {
  Mover m;
  std::string e;
  EXPECT_TRUE(MethodInvoker::Invoke(m, "Go", ""));
  EXPECT_TRUE(MethodInvoker::Invoke(m, "SetSpeed", "2.5"));
  EXPECT_TRUE(MethodInvoker::Invoke(m, "SetCount", "-3"));
  EXPECT_TRUE(MethodInvoker::Invoke(m, "SetOn", "true"));
  EXPECT_TRUE(MethodInvoker::Invoke(m, "Say", "hello there"));
  EXPECT_EQ(m.goes, 1);
  EXPECT_FLOAT_EQ(m.lastFloat, 2.5f);
  EXPECT_EQ(m.lastInt, -3);
  EXPECT_TRUE(m.lastBool);
  EXPECT_EQ(m.lastText, "hello there");

  struct Bad {
    const char* method;
    const char* arg;
    const char* needle;
  };
  // Each text is refused for its argument kind: 3.5 has a fraction, an empty text holds no number,
  // 99999999999 is beyond a 32-bit int, and yes is neither true nor false.
  for (const Bad& b : {Bad{"Fly", "", "no bindable method \"Fly\""}, Bad{"SetCount", "3.5", "takes an integer"},
                       Bad{"SetCount", "", "takes an integer"}, Bad{"SetCount", "99999999999", "takes an integer"},
                       Bad{"SetSpeed", "fast", "takes a number"}, Bad{"SetOn", "yes", "takes true or false"}}) {
    SCOPED_TRACE(b.method + std::string(" ") + b.arg);
    EXPECT_FALSE(MethodInvoker::Invoke(m, b.method, b.arg, &e));
    EXPECT_NE(e.find(b.needle), std::string::npos) << e;
  }
  EXPECT_EQ(m.lastInt, -3);  // untouched by refused calls
}

TEST_F(MethodInvokerTest, TargetsByObjectPathComponentAndMethod) {
  ASSERT_TRUE(Build(R"({"objects": [{"name": "Canvas", "children": [
    {"name": "Menu", "active": false, "components": [{"type": "Marker"}, {"type": "Mover"}]}]}]})"));
  Wake();
  std::string e;
  // Menu is inactive, yet its component is found and called, so a target does not depend on the
  // object being active.
  ASSERT_TRUE(MethodInvoker::InvokeTarget(world.ActiveScene(), "Canvas/Menu/Mover.SetCount", "7", &e)) << e;
  EXPECT_EQ(Get<Mover>("Canvas/Menu")->lastInt, 7);

  struct Bad {
    const char* target;
    const char* needle;
  };
  // A target needs three parts. The first case has no method, the second no object path and the
  // third an empty component type, so these give the format error; the others fail on looking up
  // the object, the component or the method.
  for (const Bad& b :
       {Bad{"Canvas/Menu/Mover", "expected \"ObjectPath/ComponentType.Method\""}, Bad{"Mover.Go", "expected"},
        Bad{"Canvas/Menu/.Go", "expected"}, Bad{"Canvas/Nope/Mover.Go", "no object \"Canvas/Nope\""},
        Bad{"Canvas/Menu/AllFields.Go", "has no AllFields component"},
        Bad{"Canvas/Menu/Marker.Go", "Marker has no bindable method \"Go\""}}) {
    SCOPED_TRACE(b.target);
    EXPECT_FALSE(MethodInvoker::InvokeTarget(world.ActiveScene(), b.target, "", &e));
    EXPECT_NE(e.find(b.needle), std::string::npos) << e;
  }

  MethodInvoker::Bound bound;
  ASSERT_TRUE(MethodInvoker::Bind(world.ActiveScene(), "Canvas/Menu/Mover.Go", bound, &e)) << e;
  EXPECT_TRUE(bound.Call(""));
  EXPECT_EQ(Get<Mover>("Canvas/Menu")->goes, 1);
  World::Destroy(Find("Canvas/Menu"));
  world.Frame(0.02f);
  // A Bound may outlive its target: once the object is destroyed and a frame has run, Call must
  // fail with a message and not reach for the dead component.
  EXPECT_FALSE(bound.Call("", &e));
  EXPECT_NE(e.find("no longer exists"), std::string::npos);
}
