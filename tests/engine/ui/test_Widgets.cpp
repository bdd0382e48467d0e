// UI widgets run headless: layout, hit testing, scripted clicks, events bound
// from data to component methods, and every widget's state.

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

namespace zb {
namespace {

/// A component whose methods UI events bind to by name.
class Receiver final : public Behaviour {
  ZB_COMPONENT(Receiver)
 public:
  // The starting values are ones no test sends, so a test can tell a method that ran from one that
  // did not. The level of -1 differs from the 7 and the option indices passed in later.
  int pings = 0;
  int level = -1;
  std::string lastText;
  float lastFloat = -1;
  void Ping() { ++pings; }
  void SetLevel(int l) { level = l; }
  void SetName(const std::string& s) { lastText = s; }
  void SetVolume(float v) { lastFloat = v; }
  // Publishes each method under the string that bindings use. The four cover the argument kinds
  // the widgets' events need here: none, a whole number, text and a float.
  void Reflect(FieldVisitor& v) override {
    v.Method("Ping", &Receiver::Ping);
    v.Method("SetLevel", &Receiver::SetLevel);
    v.Method("SetName", &Receiver::SetName);
    v.Method("SetVolume", &Receiver::SetVolume);
  }
};

// Fixture with one canvas, one receiver and a UI system driven by hand. Input is only queued by
// the pointer, key and text calls, so a test has to step the world before it checks the result.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    Display::SetHeadlessSize(1920, 1080);  // canvas scale 1: reference pixels are screen pixels
    canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();
    // Bindings find their target as object name, slash, component, dot, method. This object and
    // its component are both called Receiver, hence "Receiver/Receiver.Ping".
    receiver = world.CreateGameObject("Receiver")->AddComponent<Receiver>();
  }
  // Creates an object under the canvas, or under the given parent, and returns the widget added to
  // it. Anchor and pivot are both the lower-left corner, so pos is the widget's lower-left corner
  // in pixels with y pointing up: {100, 100} with size {300, 100} covers x 100 to 400 and y 100 to
  // 200. A widget has no screen rectangle until a frame has run, so call Step before clicking it.
  template <typename T>
  T* Add(const char* name, Vector2 pos, Vector2 size, Transform* parent = nullptr) {
    GameObject* go = world.CreateGameObject(name, parent ? parent : canvas->transform());
    go->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, pos, size);
    return go->AddComponent<T>();
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) world.Frame(1 / 60.0f);
  }
  // A scripted click takes two frames, the press in the first and the release in the second. With
  // a single frame the click handlers would not have run yet.
  void ClickAt(Vector2 p) {
    ui.ScriptClick(p);
    Step(2);
  }
  // The order of these two members matters: ui is built from world, so world must be declared
  // first. It is then also destroyed last, after the UI system that refers to it.
  World world;
  UiSystem ui{world, nullptr};
  GameObject* canvas = nullptr;
  Receiver* receiver = nullptr;
};

TEST(Layout, AnchorsPivotAndStretch) {
  RectTransform rt;
  UiRect parent{100, 50, 800, 400};
  // The anchor lies in the middle of the parent, at 100 + 800 / 2 = 500 and 50 + 400 / 2 = 250.
  // The offset moves that to 510, 230, and the centred pivot takes off half the size, which leaves
  // 410, 180.
  rt.Place({0.5f, 0.5f}, {0.5f, 0.5f}, {10, -20}, {200, 100});
  EXPECT_EQ(rt.Compute(parent, 1), (UiRect{410, 180, 200, 100}));
  // At scale 2 the offset becomes 20, -40 and the size 400 by 200, while the parent is already in
  // screen pixels and stays as it is: 500 + 20 - 200 = 320 and 250 - 40 - 100 = 110.
  EXPECT_EQ(rt.Compute(parent, 2), (UiRect{320, 110, 400, 200}));  // offsets and size scale
  rt.Place({1, 1}, {1, 1}, {0, 0}, {50, 60});                      // pinned to the top-right corner
  EXPECT_EQ(rt.Compute(parent, 1), (UiRect{850, 390, 50, 60}));
  // The margins run left, bottom, right, top: the width is 800 - 10 - 30 = 760 and the height 400
  // - 20 - 40 = 340.
  rt.Stretch(10, 20, 30, 40);
  EXPECT_EQ(rt.Compute(parent, 1), (UiRect{110, 70, 760, 340}));
}

TEST(Layout, CanvasScaleBlendsWidthAndHeight) {
  Canvas c;
  // Mode 0 blends the two ratios of screen to reference size. Both screens checked before the
  // blend is set have equal ratios, so the result there does not depend on the blend.
  c.ScaleMode = 0;
  EXPECT_FLOAT_EQ(c.ScaleFor(1920, 1080), 1.0f);
  EXPECT_FLOAT_EQ(c.ScaleFor(960, 540), 0.5f);
  c.MatchWidthOrHeight = 0;
  EXPECT_FLOAT_EQ(c.ScaleFor(3840, 1080), 2.0f);
  c.MatchWidthOrHeight = 1;
  EXPECT_FLOAT_EQ(c.ScaleFor(3840, 1080), 1.0f);
  c.MatchWidthOrHeight = 0.5f;
  // The ratios are 2 and 0.5, and an even blend gives 1, their geometric mean. An arithmetic mean
  // would give 1.25, so this case pins down how the blend is computed.
  EXPECT_NEAR(c.ScaleFor(3840, 540), 1.0f, 1e-5f);  // 2x wide, half as tall
}

// An untouched canvas takes the smaller of the two ratios. For 800x600 these are 800 / 1920 =
// 0.417 and 600 / 1080 = 0.556, so the width decides; for 3840x1080 they are 2 and 1, so the
// height does.
TEST(Layout, ByDefaultTheWholeReferenceAreaFitsTheScreen) {
  Canvas c;
  struct Case {
    int w, h;
    float scale;
  } cases[] = {{1920, 1080, 1.0f},
               {2560, 1440, 4.0f / 3},
               {800, 600, 800.0f / 1920},
               {720, 1280, 720.0f / 1920},
               {3840, 1080, 1.0f}};
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(c.ScaleFor(k.w, k.h), k.scale) << k.w << "x" << k.h;
    // The scaled reference area may not exceed the screen on either axis; the small allowance is
    // for float rounding.
    EXPECT_LE(1920 * c.ScaleFor(k.w, k.h), k.w + 0.01f);
    EXPECT_LE(1080 * c.ScaleFor(k.w, k.h), k.h + 0.01f);
  }
}

TEST_F(Widgets, ScriptedClickReachesHandlersAndBoundMethods) {
  auto* b = Add<Button>("Play", {100, 100}, {300, 100});
  int clicks = 0;
  b->OnClick.Handlers.Add([&] { ++clicks; });
  // An argument written in the binding is fixed, so SetLevel gets 7 on each click. Handlers and
  // bindings both run for the same event.
  b->OnClick.Bindings = {"Receiver/Receiver.Ping", "Receiver/Receiver.SetLevel(7)"};
  Step();  // first layout
  ASSERT_TRUE(b->WasLaidOut());
  EXPECT_EQ(ui.HitTest({250, 150}), b);
  ASSERT_TRUE(ui.Click(*b));
  Step();
  EXPECT_EQ(clicks, 0) << "the release comes a frame later";
  Step();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(receiver->pings, 1);
  EXPECT_EQ(receiver->level, 7);
}

TEST_F(Widgets, BadBindingLogsAndTheOthersStillRun) {
  auto* b = Add<Button>("B", {0, 0}, {200, 100});
  // The first binding names an object that does not exist, the second a method that was not
  // published. The good one comes last, so it runs only if the failures before it do not end the
  // loop.
  b->OnClick.Bindings = {"Nobody/Receiver.Ping", "Receiver/Receiver.Nope", "Receiver/Receiver.Ping"};
  Step();
  LogCapture log;
  ClickAt({50, 50});
  ClickAt({50, 50});
  EXPECT_EQ(receiver->pings, 2);
  // Two clicks run both bad bindings twice, yet the log holds two errors rather than four: a
  // binding that failed once stays quiet afterwards.
  EXPECT_EQ(log.Count(LogLevel::Error), 2u) << "each bad binding reports once";
}

TEST_F(Widgets, PressOutsideOrReleaseElsewhereIsNoClick) {
  auto* b = Add<Button>("B", {0, 0}, {200, 100});
  int clicks = 0;
  b->OnClick.Handlers.Add([&] { ++clicks; });
  Step();
  ClickAt({500, 500});
  // The press lands on the button and the release far outside it. A click needs both on the same
  // widget.
  ui.PointerDown({50, 50});
  Step();
  ui.PointerMove({600, 600});
  ui.PointerUp({600, 600});
  Step();
  EXPECT_EQ(clicks, 0);
}

struct BlockCase {
  const char* name;
  bool buttonInteractable;
  bool groupInteractable;
  bool panelOnTop;
  bool panelBlocks;
  // Clicks counted after one scripted click at a point inside the button.
  int expectedClicks;
};

class Blocking : public Widgets, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocking, GroupsAndPanelsDecideWhoGetsTheClick) {
  const BlockCase& c = GetParam();
  // The group is created before the cover and both are children of the canvas, so the cover, as
  // the later sibling, lies on top. Swapping the order would put the button above the cover and
  // break the CoverBlocks case.
  GameObject* group = world.CreateGameObject("Group", canvas->transform());
  group->AddComponent<CanvasGroup>()->Interactable = c.groupInteractable;
  auto* b = Add<Button>("B", {0, 0}, {200, 100}, group->transform());
  b->Interactable = c.buttonInteractable;
  int clicks = 0;
  b->OnClick.Handlers.Add([&] { ++clicks; });
  if (c.panelOnTop) {
    GameObject* cover = world.CreateGameObject("Cover", canvas->transform());
    cover->AddComponent<RectTransform>()->Stretch();
    cover->AddComponent<CanvasGroup>()->BlocksRaycasts = c.panelBlocks;
    // The half-transparent image gives the cover something that can be hit. Whether it stops the
    // click is up to BlocksRaycasts on its group and not to how opaque it looks.
    cover->AddComponent<Image>()->Color = {0, 0, 0, 0.5f};
  }
  Step();
  ClickAt({100, 50});
  EXPECT_EQ(clicks, c.expectedClicks);
}

INSTANTIATE_TEST_SUITE_P(Cases, Blocking,
                         ::testing::Values(BlockCase{"Plain", true, true, false, false, 1},
                                           BlockCase{"ButtonDisabled", false, true, false, false, 0},
                                           BlockCase{"GroupNotInteractable", true, false, false, false, 0},
                                           BlockCase{"CoverBlocks", true, true, true, true, 0},
                                           BlockCase{"CoverLetsThrough", true, true, true, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Widgets, InactiveObjectsAndDisabledCanvasesTakeNoClicks) {
  auto* b = Add<Button>("B", {0, 0}, {200, 100});
  int clicks = 0;
  b->OnClick.Handlers.Add([&] { ++clicks; });
  b->gameObject()->SetActive(false);
  Step();
  // Click reports false when the button cannot be reached, here because its object is inactive and
  // below because its canvas is disabled.
  EXPECT_FALSE(ui.Click(*b));
  b->gameObject()->SetActive(true);
  canvas->GetComponent<Canvas>()->SetEnabled(false);
  Step();
  EXPECT_FALSE(ui.Click(*b));
  ClickAt({50, 50});
  EXPECT_EQ(clicks, 0);
}

TEST_F(Widgets, SortOrderPutsTheHigherCanvasOnTop) {
  auto* low = Add<Button>("Low", {0, 0}, {200, 100});
  GameObject* top = world.CreateGameObject("Top");
  top->AddComponent<Canvas>()->SortOrder = 5;
  GameObject* hb = world.CreateGameObject("High", top->transform());
  hb->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {0, 0}, {200, 100});
  auto* high = hb->AddComponent<Button>();
  Step();
  EXPECT_EQ(ui.HitTest({50, 50}), high);
  // The first canvas keeps its default order, which lies between -1 and 5, so changing this one
  // value swaps which button is on top. The frame after it lets the new order take effect before
  // the hit test.
  top->GetComponent<Canvas>()->SortOrder = -1;
  Step();
  EXPECT_EQ(ui.HitTest({50, 50}), low);
}

TEST_F(Widgets, SliderClampsRoundsAndFollowsTheDrag) {
  auto* s = Add<Slider>("S", {100, 100}, {440, 40});
  s->MinValue = 0;
  s->MaxValue = 10;
  int events = 0;
  s->OnValueChanged.Handlers.Add([&](float) { ++events; });
  // A binding without an argument receives the event's own value, here the slider's new one.
  s->OnValueChanged.Bindings = {"Receiver/Receiver.SetVolume"};
  // 25 is clamped to the maximum of 10 before it is stored and reported, which is why setting 10
  // next counts as unchanged.
  s->SetValue(25);
  EXPECT_EQ(s->value(), 10);
  s->SetValue(10);  // unchanged: no event
  EXPECT_EQ(events, 1);
  EXPECT_FLOAT_EQ(receiver->lastFloat, 10);
  s->WholeNumbers = true;
  s->SetValue(3.4f);
  EXPECT_EQ(s->value(), 3);
  Step();
  // The knob is as wide as the slider is tall: the track runs from x = 120 to 520.
  ui.PointerDown({120, 120});
  Step();
  EXPECT_EQ(s->value(), 0);
  // The track is 400 pixels long for a range of 10, so x = 320 gives (320 - 120) / 400 * 10 = 5.
  ui.PointerMove({320, 120});
  Step();
  EXPECT_EQ(s->value(), 5);
  ui.PointerMove({900, 120});  // dragging past the end keeps following, clamped
  ui.PointerUp({900, 120});
  Step();
  EXPECT_EQ(s->value(), 10);
}

TEST_F(Widgets, ProgressBarIgnoresThePointer) {
  auto* s = Add<Slider>("Bar", {0, 0}, {400, 30});
  // Turning Interactable off makes the slider a mere display. The click at x = 390 is near the
  // right end and would otherwise move the value far from 0.3.
  s->Interactable = false;
  s->SetValueWithoutNotify(0.3f);
  Step();
  ClickAt({390, 15});
  EXPECT_FLOAT_EQ(s->value(), 0.3f);
}

TEST_F(Widgets, ToggleFlipsAndReportsItsState) {
  auto* t = Add<Toggle>("T", {0, 0}, {300, 60});
  std::vector<bool> seen;
  t->OnValueChanged.Handlers.Add([&](bool on) { seen.push_back(on); });
  Step();
  ClickAt({30, 30});
  ClickAt({30, 30});
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // Sets the state without raising the event, so the list of seen states keeps its two entries.
  t->SetIsOnWithoutNotify(true);
  EXPECT_TRUE(t->isOn());
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Widgets, DropdownOpensSelectsAndClosesOnAClickOutside) {
  auto* d = Add<Dropdown>("D", {100, 600}, {400, 80});
  d->Options = {"Free", "Time", "Escape"};
  // With no argument in the binding, SetLevel gets the index of the chosen option.
  d->OnValueChanged.Bindings = {"Receiver/Receiver.SetLevel"};
  auto* behind = Add<Button>("Behind", {100, 360}, {400, 80});  // where the list opens
  int behindClicks = 0;
  behind->OnClick.Handlers.Add([&] { ++behindClicks; });
  Step();
  ClickAt({300, 640});
  ASSERT_TRUE(d->IsOpen());
  // The rectangle is read while the list is open, because options only have a place on screen
  // then.
  UiRect escape = d->OptionRect(2);
  ClickAt(escape.Center());
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(d->value(), 2);
  EXPECT_EQ(d->captionText(), "Escape");
  EXPECT_EQ(receiver->level, 2);
  EXPECT_EQ(behindClicks, 0) << "the open list covers what lies beneath";
  ClickAt({300, 640});
  ASSERT_TRUE(d->IsOpen());
  // A click away from both header and list closes the list and leaves the choice alone.
  ClickAt({1500, 100});
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(d->value(), 2);
  // 99 is past the last index, 2, and the value stays within the options.
  d->SetValue(99);
  EXPECT_EQ(d->value(), 2);
}

TEST_F(Widgets, DropdownOpensUpwardWhenThereIsNoRoomBelow) {
  // The header covers y 100 to 180, which leaves 100 pixels below it and 1080 - 180 = 900 above.
  auto* d = Add<Dropdown>("D", {100, 100}, {400, 80});
  d->Options = {"1", "2", "3", "4", "5", "6", "7", "8"};
  Step();
  ClickAt({300, 140});
  ASSERT_TRUE(d->IsOpen());
  EXPECT_EQ(d->VisibleRows(), 8) << "all eight fit above";
  for (int i = 0; i < 8; ++i) {
    UiRect o = d->OptionRect(i);
    // The list starts at the header's top edge, y = 180, so no row covers the header.
    EXPECT_GE(o.y, 180 - 0.5f) << i;
    EXPECT_LE(o.yMax(), 1080 + 0.5f) << i;
  }
  EXPECT_GT(d->OptionRect(0).y, d->OptionRect(7).y) << "the first option is the top row";
  ClickAt(d->OptionRect(7).Center());
  EXPECT_EQ(d->value(), 7);
}

TEST_F(Widgets, ADropdownTooLongForTheScreenScrollsToEveryOption) {
  // The header covers y 500 to 580, so 500 pixels are free on either side, too few for all eight
  // rows.
  auto* d = Add<Dropdown>("D", {100, 500}, {400, 80});
  d->Options = {"1", "2", "3", "4", "5", "6", "7", "8"};
  Step();
  // By the wheel: the last options come into the list and can be clicked.
  ClickAt({300, 540});
  ASSERT_TRUE(d->IsOpen());
  ASSERT_LT(d->VisibleRows(), 8);
  // An option scrolled out of the list has an empty rectangle, so a width of 0 means it is hidden
  // and cannot be clicked.
  EXPECT_EQ(d->OptionRect(7).w, 0) << "scrolled out at first";
  for (int i = 0; i < d->VisibleRows(); ++i) {
    EXPECT_GE(d->OptionRect(i).y, -0.5f);
  }
  // The wheel acts on what lies under the pointer, so the pointer must be over the list first.
  // Negative amounts move towards later options, and several in one frame all count.
  ui.PointerMove(d->OptionRect(0).Center());
  ui.Scroll(-1);
  ui.Scroll(-1);
  ui.Scroll(-5);
  Step();
  ASSERT_GT(d->OptionRect(7).w, 0);
  EXPECT_GE(d->OptionRect(7).y, -0.5f);
  ClickAt(d->OptionRect(7).Center());
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(d->value(), 7);

  // By the keys: Home, Down to the sixth, Return; Escape closes unchanged.
  ClickAt({300, 540});
  ASSERT_TRUE(d->IsOpen());
  EXPECT_EQ(d->Marked(), 7) << "opens on the chosen option, scrolled into view";
  EXPECT_GT(d->OptionRect(7).w, 0);
  ui.PressKey(UiKey::Home);
  // Home marks index 0 and five steps down lead to index 5, the sixth option. Return then chooses
  // what is marked.
  for (int i = 0; i < 5; ++i) ui.PressKey(UiKey::Down);
  ui.PressKey(UiKey::Return);
  Step();
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(d->value(), 5);
  ClickAt({300, 540});
  // Up moves only the mark, from 5 to 4. Escape closes the list without choosing it, so the value
  // stays 5.
  ui.PressKey(UiKey::Up);
  ui.PressKey(UiKey::Escape);
  Step();
  EXPECT_FALSE(d->IsOpen());
  EXPECT_EQ(d->value(), 5);
}

TEST_F(Widgets, ASecondClickOnTheDropdownHeaderClosesIt) {
  auto* d = Add<Dropdown>("D", {100, 600}, {400, 80});
  d->Options = {"Free", "Escape"};
  Step();
  ClickAt({300, 640});
  ASSERT_TRUE(d->IsOpen());
  // The header lies outside the list, so this click could count both as a click elsewhere and as
  // one on the header. It must act once: closing and then toggling would leave the list open.
  ClickAt({300, 640});
  EXPECT_FALSE(d->IsOpen());
  ClickAt({300, 640});
  EXPECT_TRUE(d->IsOpen()) << "and a third opens it again";
}

TEST_F(Widgets, InputFieldTypesWithinItsLimitAndEndsOnReturn) {
  auto* f = Add<InputField>("Name", {0, 0}, {400, 80});
  f->CharacterLimit = 5;
  f->OnEndEdit.Bindings = {"Receiver/Receiver.SetName"};
  int changes = 0;
  f->OnValueChanged.Handlers.Add([&](const std::string&) { ++changes; });
  Step();
  ui.TypeText("ignored");  // not focused yet
  ClickAt({100, 40});
  ASSERT_TRUE(f->IsFocused());
  ui.TypeText("Kät");
  // "Kät" leaves room for two more of the five characters, so the text is cut after "zc" rather
  // than refused. The limit counts code points: "Kätzc" takes six bytes in UTF-8.
  ui.TypeText("zchen");
  Step();
  EXPECT_EQ(f->text(), "Kätzc");  // five code points
  ui.PressKey(UiKey::Backspace);
  Step();
  EXPECT_EQ(f->text(), "Kätz");
  ui.PressKey(UiKey::Return);
  Step();
  EXPECT_FALSE(f->IsFocused());
  EXPECT_EQ(receiver->lastText, "Kätz");
  EXPECT_EQ(changes, 3);  // "Kät", the cut "Kätzc", the backspace
  f->ContentType = static_cast<int>(InputContentType::Integer);
  // Accepts checks a text against the current content type without changing the field, so it works
  // after the edit has ended.
  EXPECT_TRUE(f->Accepts("42"));
  EXPECT_FALSE(f->Accepts("4a"));
  EXPECT_FALSE(f->Accepts("\n"));
}

TEST_F(Widgets, ClickingElsewhereEndsTheEdit) {
  auto* f = Add<InputField>("Name", {0, 0}, {400, 80});
  int ends = 0;
  f->OnEndEdit.Handlers.Add([&](const std::string&) { ++ends; });
  Step();
  ClickAt({100, 40});
  ClickAt({1000, 1000});
  EXPECT_FALSE(f->IsFocused());
  // Losing focus ends the edit just as Return does, and reports it once.
  EXPECT_EQ(ends, 1);
}

TEST_F(Widgets, KeyboardDialogTakesTextAndReportsDoneOrCancelled) {
  // The button fills the screen, so a click that got past the dialog would be counted wherever it
  // landed.
  auto* b = Add<Button>("B", {0, 0}, {1920, 1080});
  int clicks = 0;
  b->OnClick.Handlers.Add([&] { ++clicks; });
  auto kb = OnScreenKeyboard::Open("");
  EXPECT_TRUE(kb->visible());
  EXPECT_EQ(kb->status(), OnScreenKeyboard::Status::Visible);
  Step();
  // The dialog takes text at once, with no click to focus it, unlike an input field.
  ui.TypeText("hello");
  ui.PressKey(UiKey::Backspace);
  ClickAt({10, 10});  // the dialog is modal: the button beneath gets nothing
  ui.PressKey(UiKey::Return);
  Step();
  EXPECT_FALSE(kb->visible());
  EXPECT_EQ(kb->status(), OnScreenKeyboard::Status::Done);
  // The handle still gives the status and text after the dialog has closed.
  EXPECT_EQ(kb->text(), "hell");
  EXPECT_EQ(clicks, 0);

  auto first = OnScreenKeyboard::Open("a");
  // Only one dialog can be open. The one replaced is cancelled at once, before a frame runs, so
  // whoever holds its handle learns that it ended.
  auto second = OnScreenKeyboard::Open("b");  // replaces the first
  EXPECT_EQ(first->status(), OnScreenKeyboard::Status::Canceled);
  ui.PressKey(UiKey::Escape);
  Step();
  EXPECT_EQ(second->status(), OnScreenKeyboard::Status::Canceled);
  EXPECT_EQ(OnScreenKeyboard::Current(), nullptr);
}

TEST_F(Widgets, ScrollListStacksRowsAndClipsHiddenOnes) {
  auto* list = Add<ScrollList>("List", {0, 0}, {400, 300});
  // Without padding and spacing the content height is just the rows: 6 * 100 = 600. The view shows
  // 300 of it, which leaves 300 to scroll.
  list->Padding = 0;
  list->Spacing = 0;
  std::vector<Button*> rows;
  for (int i = 0; i < 6; ++i) {
    GameObject* row = world.CreateGameObject("Row", list->transform());
    // Only the height is the row's own. The list sets position and width, so a width of 0 here
    // still ends up as 400.
    row->AddComponent<RectTransform>()->SizeDelta = {0, 100};
    rows.push_back(row->AddComponent<Button>());
  }
  Step();
  EXPECT_FLOAT_EQ(list->ContentHeight(), 600);
  EXPECT_FLOAT_EQ(list->MaxScroll(), 300);
  EXPECT_EQ(rows[0]->ScreenRect(), (UiRect{0, 200, 400, 100}));  // first row at the top
  EXPECT_EQ(ui.HitTest({200, 250}), rows[0]);
  EXPECT_EQ(ui.HitTest({200, 50}), rows[2]);
  ui.PointerMove({200, 150});
  ui.Scroll(-10);  // far past the end: clamped
  Step(2);
  // Scrolling to 300 lifts the rows by 300 pixels, so row 3 takes the top place where row 0 was,
  // at y 200 to 300.
  EXPECT_FLOAT_EQ(list->ScrollPosition, 300);
  EXPECT_EQ(ui.HitTest({200, 250}), rows[3]);
  // Row 0 now sits above the list, outside its clip: a click there is not its.
  EXPECT_NE(ui.HitTest(rows[0]->ScreenRect().Center()), rows[0]);
}

TEST_F(Widgets, LabelKeepsItsText) {
  auto* l = Add<Label>("L", {0, 0}, {400, 80});
  l->SetText("<color=red>Tom:</color> hi");
  Step();  // drawing headless must not fail
  // The field keeps the colour tags as they were set; drawing does not strip them from the stored
  // text.
  EXPECT_EQ(l->text(), "<color=red>Tom:</color> hi");
}

}  // namespace
}  // namespace zb
