// Every screen of the menu and of the level lays out on screen at the window
// sizes players have: each control and each text of each screen lies inside
// the window, and no two controls of a screen lie on top of each other.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/platform/Display.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiStyle.h"
#include "engine/ui/Widget.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game::testing;

namespace {

struct Size {
  int w, h;
};
// Both layout tests run once for each size; the last one is a portrait window, where width is the
// scarce side.
const Size kSizes[] = {{800, 600}, {1280, 720}, {1920, 1080}, {2560, 1440}, {720, 1280}};

// Walks up to the root and puts each parent in front, giving paths such as "Menu/Canvas/HostGame"
// for the failure messages.
std::string PathOf(GameObject* go) {
  std::string p = go->name;
  for (Transform* t = go->transform()->parent(); t; t = t->parent()) p = t->gameObject()->name + "/" + p;
  return p;
}

// Allows one pixel beyond each edge for rounding: a left edge at -0.5 passes against 0, one at
// -1.5 does not.
bool Inside(const UiRect& r, const UiRect& outer) {
  const float e = 1.0f;
  return r.x >= outer.x - e && r.y >= outer.y - e && r.xMax() <= outer.xMax() + e && r.yMax() <= outer.yMax() + e;
}

// Rectangles must share more than one pixel on both axes to count. If one spans x from 0 to 100, a
// neighbour starting at 99 only touches it, while one starting at 98 overlaps if the heights meet
// too.
bool Overlap(const UiRect& a, const UiRect& b) {
  const float e = 1.0f;
  return a.x + e < b.xMax() && b.x + e < a.xMax() && a.y + e < b.yMax() && b.y + e < a.yMax();
}

// An object counts as its own descendant, since the walk starts at the object itself.
bool Descends(GameObject* go, GameObject* ancestor) {
  for (Transform* t = go->transform(); t; t = t->parent())
    if (t->gameObject() == ancestor) return true;
  return false;
}

class ScreenLayout : public MenuFixture, public ::testing::WithParamInterface<Size> {
 protected:
  void TearDown() override {
    MenuFixture::TearDown();
    // The headless size is static and would carry over to later tests, so the usual one is put
    // back.
    Display::SetHeadlessSize(1280, 720);
  }

  /// Shows each screen (each child of each canvas) alone and checks it.
  void CheckEveryScreen(const std::string& scene) {
    const Size s = GetParam();
    const UiRect window{0, 0, static_cast<float>(s.w), static_cast<float>(s.h)};
    // Takes in canvases that are switched off as well, since their screens are shown later in
    // play; each is switched on below for its check.
    std::vector<Canvas*> canvases = world.FindObjectsOfType<Canvas>(true);
    ASSERT_FALSE(canvases.empty());
    int checked = 0;
    for (Canvas* c : canvases) {
      std::vector<GameObject*> screens;
      for (Transform* t : c->transform()->Children()) screens.push_back(t->gameObject());
      std::vector<bool> was;
      // The loop below changes the active state of every child, so the old states are kept to put
      // the scene back afterwards.
      for (GameObject* g : screens) was.push_back(g->activeSelf());
      bool canvasWasOn = c->Enabled, objectWasOn = c->gameObject()->activeSelf();
      c->Enabled = true;
      c->gameObject()->SetActive(true);
      for (GameObject* screen : screens) {
        // Screens share the same area and would cover each other, so one is shown at a time.
        for (GameObject* g : screens) g->SetActive(g == screen);
        // Rectangles come from the layout done during frames; read right after the switch they
        // could be stale or missing.
        Frames(2);
        std::vector<Widget*> controls;
        for (Widget* w : screen->GetComponentsInChildren<Widget>(false)) {
          // A widget that was not laid out has no position worth checking.
          if (!w->WasLaidOut()) continue;
          auto* label = dynamic_cast<Label*>(w);
          // Only what a player can use or read is checked: controls and labels with text. Plain
          // images and empty labels may reach past the window.
          bool shown = w->IsSelectable() || (label && !label->text().empty());
          if (!shown) continue;
          EXPECT_TRUE(Inside(w->ScreenRect(), window))
              << scene << " at " << s.w << "x" << s.h << ": " << PathOf(w->gameObject()) << " lies at "
              << Describe(w->ScreenRect());
          // Labels are left out of the overlap check, because a caption lies on its button by
          // design.
          if (w->IsSelectable()) controls.push_back(w);
          ++checked;
        }
        // Starting j after i compares each pair once and never a control with itself.
        for (size_t i = 0; i < controls.size(); ++i)
          for (size_t j = i + 1; j < controls.size(); ++j) {
            GameObject *a = controls[i]->gameObject(), *b = controls[j]->gameObject();
            // A control inside another one is meant to lie on it.
            if (Descends(a, b) || Descends(b, a)) continue;
            EXPECT_FALSE(Overlap(controls[i]->ScreenRect(), controls[j]->ScreenRect()))
                << scene << " at " << s.w << "x" << s.h << ": " << PathOf(a) << " and " << PathOf(b) << " overlap";
          }
      }
      for (size_t i = 0; i < screens.size(); ++i) screens[i]->SetActive(was[i]);
      c->Enabled = canvasWasOn;
      c->gameObject()->SetActive(objectWasOn);
    }
    // Guards against a pass with nothing checked, for example if no widget were laid out. The
    // count runs over all canvases of the scene.
    EXPECT_GT(checked, 20) << "too few controls and texts were laid out to check";
  }
  static std::string Describe(const UiRect& r) {
    std::ostringstream o;
    o << "(" << r.x << ", " << r.y << ") " << r.w << "x" << r.h;
    return o.str();
  }
};

}  // namespace

TEST_P(ScreenLayout, EveryMenuScreenIsOnScreen) {
  // Set before the scene loads, so that its first layout already uses this size.
  Display::SetHeadlessSize(GetParam().w, GetParam().h);
  LoadMenu();
  CheckEveryScreen("Menu");
}

TEST_P(ScreenLayout, EveryLevelScreenAndTheHudAreOnScreen) {
  Display::SetHeadlessSize(GetParam().w, GetParam().h);
  UseTheGamesScenesAndPrefabs();
  // The level expects a joined room with a mode, so the room is created before the scene loads.
  // Offline mode comes first so that it is created locally.
  net::Network::SetOfflineMode(true);
  net::RoomOptions o;
  o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(0)));
  net::Network::CreateRoom("", o);
  auto op = world.LoadSceneImmediate("Smith1");
  ASSERT_FALSE(op->failed) << op->error;
  Frames(3);
  CheckEveryScreen("Smith1");
}

// Gives names such as "800x600", which keep to the letters and digits gtest accepts.
INSTANTIATE_TEST_SUITE_P(Sizes, ScreenLayout, ::testing::ValuesIn(kSizes), [](const ::testing::TestParamInfo<Size>& i) {
  return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
});

class MenuDropdowns : public MenuFixture {};

TEST_F(MenuDropdowns, EveryOptionOfTheMenusListsCanBePickedAt720p) {
  Display::SetHeadlessSize(1280, 720);
  LoadMenu();
  const std::string C = "Menu/Canvas";
  for (const char* screen : {"HostGame", "LocalHost"}) {
    // Leaves just this screen on, so that no other one takes the clicks.
    for (Transform* t : Find(C)->transform()->Children()) t->gameObject()->SetActive(t->gameObject()->name == screen);
    Frames(2);
    std::string path =
        C + "/" + screen + (std::string(screen) == "HostGame" ? "/Card/Players/Dropdown" : "/Card/Humans/Dropdown");
    auto* d = Get<Dropdown>(path);
    ASSERT_NE(d, nullptr) << path;
    const int last = static_cast<int>(d->Options.size()) - 1;
    // With a single option, first and last would be the same and the picks below would prove
    // nothing.
    ASSERT_GT(last, 0);
    // Going to the last, the first and the last again makes a long list scroll both ways.
    for (int pick : {last, 0, last}) {
      ASSERT_TRUE(ClickPath(path));
      ASSERT_TRUE(d->IsOpen()) << path;
      // An option out of view has a rectangle of zero width. The limit of 20 steps ends the loop
      // if scrolling never brings it up, and the check after the loop then reports it.
      for (int i = 0; i < 20 && d->OptionRect(pick).w == 0; ++i) {
        // The wheel acts on what lies under the pointer, so the pointer is first put on an option
        // that is in view.
        ui->PointerMove(d->OptionRect(d->FirstVisible()).Center());
        // A negative step moves towards later options, a positive one towards earlier ones.
        ui->Scroll(pick > d->FirstVisible() ? -1.0f : 1.0f);
        Frames(1);
      }
      UiRect o = d->OptionRect(pick);
      ASSERT_GT(o.w, 0) << path << ": option " << pick << " never came into view";
      // 720 is the window height set at the top of this test.
      EXPECT_TRUE(o.y >= 0 && o.yMax() <= 720) << path << ": option " << pick << " is off-screen";
      ui->ScriptClick(o.Center());
      Frames(3);
      EXPECT_FALSE(d->IsOpen());
      EXPECT_EQ(d->value(), pick) << path;
    }
  }
  Display::SetHeadlessSize(1280, 720);
}

TEST_F(MenuDropdowns, TheKeyboardHighlightStandsOutOnEveryControlOfTheMenuAndTheLevel) {
  LoadMenu();
  std::vector<Widget*> controls;
  for (Widget* w : world.FindObjectsOfType<Widget>(true))
    if (w->IsSelectable()) controls.push_back(w);
  // The level's controls come from its prefabs.
  for (const char* prefab : {"UI_LevelScreens", "UI_LevelMultiplayer", "UI_MenuUserList"}) {
    GameObject* go = loader->Instantiate(world, prefab, {}, {}, nullptr);
    ASSERT_NE(go, nullptr) << prefab;
    for (Widget* w : go->GetComponentsInChildren<Widget>(true))
      if (w->IsSelectable()) controls.push_back(w);
  }
  // Makes sure the search found the controls, as an empty list would pass the loop below.
  ASSERT_GT(controls.size(), 30u);
  const UiStyle& st = UiStyle::Default();
  for (Widget* w : controls) {
    Color face = w->FaceColor();
    // The ring's colour is derived from the face it surrounds, so each control is measured against
    // its own face, hidden ones included.
    EXPECT_GE(UiStyle::Contrast(st.FocusRing(face), face), 3.0f) << PathOf(w->gameObject());
  }
}

TEST(FocusRingContrast, ContrastFollowsRelativeLuminance) {
  // The contrast is (lighter + 0.05) / (darker + 0.05) in relative luminance: white on black gives
  // 1.05 / 0.05 = 21, the highest value, and equal colours give 1, the lowest.
  EXPECT_NEAR(UiStyle::Contrast(Color{1, 1, 1, 1}, Color{0, 0, 0, 1}), 21.0f, 0.01f);
  EXPECT_NEAR(UiStyle::Contrast(Color{0.5f, 0.5f, 0.5f, 1}, Color{0.5f, 0.5f, 0.5f, 1}), 1.0f, 1e-5f);
  // The old hover tint of a button barely differed from its face.
  const UiStyle& st = UiStyle::Default();
  EXPECT_LT(UiStyle::Contrast(UiStyle::Tint(st.Primary, 0.1f), st.Primary), 1.3f);
  // The two literal colours are middle tones, the hard case: neither a lighter nor a darker ring
  // has much room there.
  for (Color face : {st.Primary, st.Secondary, st.Panel, st.Track, Color::Hex(0x8a6fc4), Color::Hex(0x808080)})
    EXPECT_GE(UiStyle::Contrast(st.FocusRing(face), face), 3.0f);
}
