// Render and UI sample: a sunny toy room with every generated shape on a
// turntable, soft shadows, fog, a 3D name tag and a canvas with every widget.
//
//   zembrolt-renderdemo [--screenshot FILE] [--frames N] [--size WxH] [--headless]
//
// With --screenshot the demo runs N frames (default 3), writes the PNG and
// exits; without it, it runs until the window closes. SDL_VIDEODRIVER=offscreen
// renders with no display at all.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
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
#include "engine/ui/UiStyle.h"
#include "engine/ui/UiSystem.h"

using namespace zb;

namespace {

// Sets up a furnished 3D room and a widget panel, then animates the room frame by frame, with an
// optional screenshot on the last frame. The room and canvas builders run once, after the renderer
// and UI system exist, and hand nothing back. The main loop therefore finds the turntable and name
// tag by object name, spins one and turns the other towards the camera. The widgets work through
// event handlers that share a single status label. Time is derived from the frame number, so a
// given frame has the same pose on every run.
GameObject* Shape(World& w, const char* name, const char* shape, Vector3 pos, Color color,
                  Transform* parent = nullptr) {
  GameObject* go = w.CreateGameObject(name, parent);
  go->transform()->SetLocalPosition(pos);
  // Dimensions stay at the MeshFilter defaults here; callers fetch the component again to set the
  // ones they need.
  auto* f = go->AddComponent<MeshFilter>();
  f->Shape = shape;
  auto* r = go->AddComponent<MeshRenderer>();
  r->Colors = {color};
  return go;
}

// The names "Turntable" and "NameTag" are looked up by main. Renaming either object stops its
// animation without an error, because main skips whatever it does not find.
void BuildRoom(World& w) {
  GameObject* env = w.CreateGameObject("Environment");
  env->AddComponent<Environment>();

  GameObject* sun = w.CreateGameObject("Sun");
  sun->transform()->SetEulerAngles({40, -65, 0});
  sun->AddComponent<Light>()->ShadowStrength = 0.8f;

  // Floor, back wall and side wall: a corner of a warm room.
  GameObject* floor = Shape(w, "Floor", "Box", {0, -0.05f, 0}, Color::Hex(0xe8c9a0));
  floor->GetComponent<MeshFilter>()->Size = {14, 0.1f, 14};
  // The rug spans y from -0.01 to 0.03. Its underside is sunk into the floor, so the two surfaces
  // do not coincide and flicker.
  GameObject* rug = Shape(w, "Rug", "RoundedBox", {0, 0.01f, 0.5f}, Color::Hex(0x7fb8a4));
  rug->GetComponent<MeshFilter>()->Size = {5, 0.04f, 3.4f};
  rug->GetComponent<MeshFilter>()->Radius = 0.02f;
  // A height of 4 centred at 2 stands the wall exactly on the floor; the side wall uses the same
  // numbers.
  GameObject* wall = Shape(w, "WallBack", "Box", {0, 2, 5}, Color::Hex(0xf4e6d0));
  wall->GetComponent<MeshFilter>()->Size = {14, 4, 0.2f};
  GameObject* wall2 = Shape(w, "WallLeft", "Box", {-5.5f, 2, 0}, Color::Hex(0xf0dcc4));
  wall2->GetComponent<MeshFilter>()->Size = {0.2f, 4, 14};

  // A sofa of rounded boxes.
  GameObject* sofa = w.CreateGameObject("Sofa");
  sofa->transform()->SetLocalPosition({-2.6f, 0, 3.3f});
  // Positions are local to the given parent, so a whole piece of furniture moves with its root
  // object. The lambda holds the world by reference and is used only inside this function.
  auto rounded = [&](const char* n, Vector3 p, Vector3 s, unsigned rgb, Transform* parent) {
    GameObject* g = Shape(w, n, "RoundedBox", p, Color::Hex(rgb), parent);
    g->GetComponent<MeshFilter>()->Size = s;
    g->GetComponent<MeshFilter>()->Radius = 0.12f;
    g->GetComponent<MeshFilter>()->Segments = 16;
    return g;
  };
  rounded("Seat", {0, 0.3f, 0}, {2.4f, 0.45f, 1}, 0xe07a5f, sofa->transform());
  rounded("Back", {0, 0.75f, 0.4f}, {2.4f, 0.9f, 0.3f}, 0xd96c50, sofa->transform());
  // Each arm is centred on the seat's end at x = 1.2 or -1.2, so half its 0.3 width overlaps the
  // seat and hides the rounded edge there.
  rounded("ArmL", {-1.2f, 0.5f, 0}, {0.3f, 0.6f, 1}, 0xd96c50, sofa->transform());
  rounded("ArmR", {1.2f, 0.5f, 0}, {0.3f, 0.6f, 1}, 0xd96c50, sofa->transform());

  // A table: rounded top on cylinder legs.
  GameObject* table = w.CreateGameObject("Table");
  table->transform()->SetLocalPosition({2.3f, 0, 2.2f});
  rounded("Top", {0, 0.8f, 0}, {1.6f, 0.1f, 1.0f}, 0xb9855a, table->transform());
  // The two low bits of i choose the corner: bit 0 picks the x side and bit 1 the z side, so i = 2
  // gives (-0.65, 0.38). Each leg runs from 0 to 0.76 and enters the table top, which starts at
  // 0.75, leaving no visible gap.
  for (int i = 0; i < 4; ++i) {
    GameObject* leg = Shape(w, "Leg", "Cylinder", {(i & 1) ? 0.65f : -0.65f, 0.38f, (i & 2) ? 0.38f : -0.38f},
                            Color::Hex(0x8d5f3c), table->transform());
    leg->GetComponent<MeshFilter>()->Radius = 0.06f;
    leg->GetComponent<MeshFilter>()->Height = 0.76f;
    leg->GetComponent<MeshFilter>()->Segments = 8;
  }
  // The vase is not a child of the table, so its position is in world space and has to be changed
  // along with the table's. Its base at 1.05 - 0.21 = 0.84 sits just inside the table top, which
  // ends at 0.85.
  GameObject* vase = Shape(w, "Vase", "Capsule", {2.0f, 1.05f, 2.2f}, Color::Hex(0x5e9bd1));
  vase->GetComponent<MeshFilter>()->Radius = 0.13f;
  vase->GetComponent<MeshFilter>()->Height = 0.42f;

  // The turntable of primitives.
  GameObject* turntable = w.CreateGameObject("Turntable");
  turntable->transform()->SetLocalPosition({0, 0, 0.4f});
  GameObject* disc = Shape(w, "Disc", "Cylinder", {0, 0.06f, 0}, Color::Hex(0xeee4d0), turntable->transform());
  disc->GetComponent<MeshFilter>()->Radius = 2.1f;
  disc->GetComponent<MeshFilter>()->Height = 0.12f;
  disc->GetComponent<MeshFilter>()->Segments = 32;
  struct Prim {
    const char* shape;
    unsigned rgb;
  };
  // The loop below has the count 8 written out both as its limit and in the angle, so a change to
  // this table needs both updated.
  const Prim prims[] = {{"Box", 0xf2b134},      {"RoundedBox", 0x66b2a6}, {"Sphere", 0xef6f6c}, {"Capsule", 0x8e7dbe},
                        {"Cylinder", 0x58a4b0}, {"Cone", 0xf49d6e},       {"Torus", 0xa3c96b},  {"Plane", 0xd3a5c6}};
  for (int i = 0; i < 8; ++i) {
    // Spreads the shapes evenly, 45 degrees apart. For i = 2 the angle is a quarter turn, which
    // puts the shape at (0, 0.55, 1.45), well inside the disc's radius of 2.1.
    float a = static_cast<float>(i) / 8.0f * 2 * 3.14159265f;
    Vector3 p{std::cos(a) * 1.45f, 0.55f, std::sin(a) * 1.45f};
    GameObject* g = Shape(w, prims[i].shape, prims[i].shape, p, Color::Hex(prims[i].rgb), turntable->transform());
    MeshFilter* f = g->GetComponent<MeshFilter>();
    f->Size = {0.6f, 0.6f, 0.6f};
    // A radius of 0.3 is half the 0.6 side and would leave a rounded box with no flat faces, so it
    // gets a smaller one.
    f->Radius = std::string(prims[i].shape) == "RoundedBox" ? 0.12f : 0.3f;
    f->Height = 0.8f;
    f->TubeRadius = 0.1f;
    f->Segments = 14;
    if (std::string(prims[i].shape) == "Torus") g->transform()->SetLocalEulerAngles({60, 0, 0});
    if (std::string(prims[i].shape) == "Plane") g->transform()->SetLocalEulerAngles({-60, 0, 0});
    // These shapes are 0.8 high instead of 0.6. Raising the centre from 0.55 to 0.65 puts their
    // lowest point at 0.25, level with the box and the sphere.
    if (std::string(prims[i].shape) == "Capsule" || std::string(prims[i].shape) == "Cylinder" ||
        std::string(prims[i].shape) == "Cone")
      g->transform()->SetLocalPosition(p + Vector3{0, 0.1f, 0});
  }

  // A ball and a name tag.
  Shape(w, "Ball", "Sphere", {-2.2f, 0.35f, -0.8f}, Color::Hex(0xf25c54))->GetComponent<MeshFilter>()->Radius = 0.35f;
  // The tag hovers over the turntable's centre but is not its child, otherwise it would spin along
  // and main could not simply face it to the camera.
  GameObject* tag = w.CreateGameObject("NameTag");
  tag->transform()->SetLocalPosition({0, 2.0f, 0.4f});
  auto* tm = tag->AddComponent<TextMesh>();
  // The text mixes a colour tag, a line break, Cyrillic and right-to-left Arabic, so one object
  // exercises all of these in the text renderer.
  tm->Text = "Whiskers <color=#ffd166>Lv 7</color>\nМурзик · مشمش";
  tm->CharacterSize = 0.32f;

  GameObject* cam = w.CreateGameObject("Main Camera");
  cam->tag = "MainCamera";
  cam->transform()->SetLocalPosition({0, 3.6f, -6.2f});
  cam->transform()->LookAt({0, 0.7f, 1.0f});
  cam->AddComponent<Camera>()->FieldOfView = 55;
}

// The pivot is the point of the widget that is pinned to the anchor, offset by pos. For the side
// panel both are the middle of the right edge, so an offset of -30 leaves a 30 unit margin on the
// right.
template <typename T>
T* Ui(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pivot, Vector2 pos, Vector2 size) {
  GameObject* go = w.CreateGameObject(name, parent);
  go->AddComponent<RectTransform>()->Place(anchor, pivot, pos, size);
  return go->AddComponent<T>();
}

Label* Caption(World& w, Transform* parent, const char* text, float size, Color c) {
  GameObject* go = w.CreateGameObject("Caption", parent);
  // Stretching with zero margins makes the caption fill its parent, so it needs no size of its own
  // and follows the parent's.
  go->AddComponent<RectTransform>()->Stretch(0, 0, 0, 0);
  auto* l = go->AddComponent<Label>();
  l->Text = text;
  l->FontSize = size;
  l->Color = c;
  l->Bold = true;
  return l;
}

// A side panel with every widget; each reports its last event in `status`.
void BuildCanvas(World& w) {
  const UiStyle& st = UiStyle::Default();
  GameObject* root = w.CreateGameObject("Canvas");
  root->AddComponent<Canvas>();
  Transform* c = root->transform();

  auto* panel = Ui<Image>(w, "Panel", c, {1, 0.5f}, {1, 0.5f}, {-30, 0}, {560, 1000});
  panel->Color = Color{1.0f, 0.965f, 0.91f, 0.94f};
  panel->CornerRadius = 36;
  Transform* p = panel->transform();
  auto* title = Ui<Label>(w, "Title", p, {0.5f, 1}, {0.5f, 1}, {0, -30}, {500, 70});
  title->Text = "Toy Room";
  title->FontSize = 56;
  title->Bold = true;
  auto* status = Ui<Label>(w, "Status", p, {0.5f, 0}, {0.5f, 0}, {0, 24}, {500, 60});
  status->Text = "Last event: <color=#4fb3a9>none</color>";
  status->FontSize = 28;
  // The label pointer is captured by value, and each handler stores its own copy of this lambda.
  // Both are needed because handlers run after this function has returned; the label itself must
  // live as long as the widgets.
  auto report = [status](const std::string& what) { status->Text = "Last event: <color=#e0703a>" + what + "</color>"; };

  // Rows from here on hang from the panel's top edge, with y as the distance down to the row's own
  // top. Play covers 120 to 230 and the player list ends at 850, which leaves room above the
  // status line starting at 916.
  auto* play = Ui<Button>(w, "Play", p, {0.5f, 1}, {0.5f, 1}, {0, -120}, {480, 110});
  Caption(w, play->transform(), "Play", 48, st.TextOnPrimary);
  play->OnClick.Handlers.Add([report] { report("Play clicked"); });

  auto* vol = Ui<Slider>(w, "Volume", p, {0.5f, 1}, {0.5f, 1}, {0, -280}, {480, 56});
  // Assigned before the handler is attached, so the starting value is not reported and the status
  // still reads "none".
  vol->Value = 0.65f;
  // The cast drops the fraction, so a value of 0.129 is shown as 12%.
  vol->OnValueChanged.Handlers.Add(
      [report](float v) { report("volume " + std::to_string(static_cast<int>(v * 100)) + "%"); });
  auto* volLabel = Ui<Label>(w, "VolumeLabel", p, {0.5f, 1}, {0.5f, 1}, {0, -250}, {480, 40});
  volLabel->Text = "Music";
  volLabel->FontSize = 30;
  volLabel->Alignment = 3;

  auto* chat = Ui<Toggle>(w, "Chat", p, {0.5f, 1}, {0.5f, 1}, {0, -360}, {480, 60});
  chat->IsOn = true;
  chat->OnValueChanged.Handlers.Add([report](bool on) { report(on ? "chat on" : "chat off"); });
  // A child of the toggle, so its offset of 130 is measured from the toggle's corner and clears
  // the switch drawn there.
  auto* chatLabel = Ui<Label>(w, "ChatLabel", chat->transform(), {0, 0}, {0, 0}, {130, 0}, {340, 60});
  chatLabel->Text = "Show chat";
  chatLabel->FontSize = 32;
  chatLabel->Alignment = 3;

  auto* mode = Ui<Dropdown>(w, "Mode", p, {0.5f, 1}, {0.5f, 1}, {0, -450}, {480, 76});
  mode->Options = {"Free play", "Time run", "Escape"};
  // The index argument is ignored; the handler asks the dropdown for its caption, which keeps the
  // message in step with the options.
  mode->OnValueChanged.Handlers.Add([report, mode](int) { report("mode " + mode->captionText()); });

  auto* name = Ui<InputField>(w, "Nickname", p, {0.5f, 1}, {0.5f, 1}, {0, -550}, {480, 76});
  name->Placeholder = "Nickname";
  name->CharacterLimit = 16;
  name->OnEndEdit.Handlers.Add([report](const std::string& t) { report("name " + t); });

  auto* list = Ui<ScrollList>(w, "Players", p, {0.5f, 1}, {0.5f, 1}, {0, -650}, {480, 200});
  list->Color = Color{0.92f, 0.86f, 0.77f, 0.6f};
  const char* players[] = {"<color=yellow>Mittens</color>  Lv 12", "<color=lime>Whiskers</color>  Lv 7",
                           "<color=#e07a5f>Tiger</color>  Lv 3", "Shadow  Lv 1"};
  for (const char* pl : players) {
    GameObject* row = w.CreateGameObject("Row", list->transform());
    // Only the height is given. Four rows of 54 make 216, more than the list's height of 200, so
    // there is something to scroll.
    row->AddComponent<RectTransform>()->SizeDelta = {0, 54};
    auto* bg = row->AddComponent<Image>();
    bg->Color = Color{1, 1, 1, 0.85f};
    bg->CornerRadius = 14;
    auto* l = Caption(w, row->transform(), pl, 30, st.Text);
    // Caption makes its text bold, which suits the button but not these rows.
    l->Bold = false;
  }

  // A loading bar at the bottom, behind a fading group.
  GameObject* barGroup = w.CreateGameObject("LoadingGroup", c);
  // Anchored at 35% of the width instead of the middle, which shifts the bar away from the panel
  // on the right.
  barGroup->AddComponent<RectTransform>()->Place({0.35f, 0}, {0.5f, 0}, {0, 40}, {900, 34});
  barGroup->AddComponent<CanvasGroup>()->Alpha = 0.9f;
  // The bar repeats its group's size instead of stretching to it, so the two sizes must be changed
  // together.
  auto* bar = Ui<Slider>(w, "Progress", barGroup->transform(), {0, 0}, {0, 0}, {0, 0}, {900, 34});
  // Without input and handle the slider serves as a plain progress display.
  bar->Interactable = false;
  bar->ShowHandle = false;
  bar->FillColor = st.Primary;
  bar->Value = 0.7f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shot;
  int frames = -1, width = 1280, height = 720;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    // A value option at the very end of the line fails this check and leads to the usage message.
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
      shot = argv[++i];
    else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "--headless"))
      headless = true;
    else {
      std::fprintf(stderr, "usage: %s [--screenshot FILE] [--frames N] [--size WxH] [--headless]\n", argv[0]);
      return 2;
    }
  }
  if (!shot.empty() && frames < 0) frames = 3;

  World world;
  EventPump events(world);
  Window window;
  if (!headless) {
    WindowOptions o;
    o.Title = "Zembrolt render sample";
    o.Width = width;
    o.Height = height;
    // Screenshot runs do not wait for the display's refresh, so they finish sooner.
    o.VSync = shot.empty();
    if (!window.Open(o)) Log::Warning("renderdemo: no window; running headless");
  }
  // Covers both --headless and a window that failed to open. The size is set before the renderer
  // and canvas are created, since there is no window to supply one.
  if (!window.IsOpen()) Display::SetHeadlessSize(width, height);
  Renderer renderer(world, window.IsOpen() ? &window : nullptr);
  UiSystem ui(world, &renderer);
  BuildRoom(world);
  BuildCanvas(world);

  int exitCode = 0;
  // The lookups need the finished room, and the pointers are reused on every frame.
  GameObject* turntable = world.Find("Turntable");
  GameObject* tag = world.Find("NameTag");
  for (int f = 0; frames < 0 || f < frames; ++f) {
    if (events.QuitRequested()) break;
    float t = static_cast<float>(f) / 60.0f;
    // Turns 20 degrees per second, a full circle in 18 seconds. The default screenshot is taken at
    // f = 2, where the angle is about 20.7 degrees.
    if (turntable) turntable->transform()->SetLocalEulerAngles({0, 20 + t * 20, 0});
    if (tag && Camera::main()) {
      // The vector runs from the camera to the tag, so the text looks away from the viewer and
      // reads the right way round; the opposite direction would show its back.
      Vector3 toTag = tag->transform()->position() - Camera::main()->transform()->position();
      tag->transform()->SetRotation(Quaternion::LookRotation(toTag));
    }
    if (!shot.empty() && f == frames - 1) renderer.RequestScreenshot(shot, [&](bool ok) { exitCode = ok ? 0 : 1; });
    world.Frame(1.0f / 60.0f);
  }
  return exitCode;
}
