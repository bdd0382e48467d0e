// Input, audio and animation sample.
//
//   zembrolt-iosample [--screenshot FILE] [--frames N]
//
// Left: the four game controls of the active device, live (keyboard W/A/S/D
// or arrows, Space, E; a game pad's left stick and south/east buttons; touch
// shows the on-screen stick and buttons). Middle: a figure walking at the
// "Speed" slider's rate, jumping with "Jumping". Right: one button per audio
// item. With --screenshot it runs N frames (default 30), writes the PNG, exits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/input/Input.h"
#include "engine/input/InputDevice.h"
#include "engine/input/InputSystem.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

using namespace zb;

namespace {

// Builds a small interactive scene and steps it in fixed sixtieths of a second until the frame
// limit is reached or a quit is requested. Helpers assemble a jointed figure, a lit stage and the
// widgets, while main keeps raw pointers to the ones it polls. Each pass copies the input state
// into labels, merges slider, stick and toggle into Animator parameters, and then advances the
// world. The audio items must be loaded before the button column is built, because the buttons
// come from their names.
GameObject* Part(World& w, const char* name, Transform* parent, const char* shape, Vector3 pos, Vector3 size,
                 unsigned rgb) {
  GameObject* go = w.CreateGameObject(name, parent);
  go->transform()->SetLocalPosition(pos);
  // A null shape leaves a bare joint with no mesh child.
  if (shape) {
    // The mesh hangs below its joint so limbs swing about their tops.
    GameObject* mesh = w.CreateGameObject("Mesh", go->transform());
    mesh->transform()->SetLocalPosition({0, -size.y * 0.5f, 0});
    auto* f = mesh->AddComponent<MeshFilter>();
    f->Shape = shape;
    f->Size = size;
    // Just under half the thinner horizontal side, so the body's 0.5 by 0.3 footprint gives 0.3 *
    // 0.45 = 0.135.
    f->Radius = std::min(size.x, size.z) * 0.45f;
    f->Height = size.y;
    mesh->AddComponent<MeshRenderer>()->Colors = {Color::Hex(rgb)};
  }
  return go;
}

// Head and limbs are children of Body, so moving or tilting Body carries them along. The caller
// keeps the returned Animator for the whole run, so the figure has to stay alive that long.
Animator* BuildFigure(World& w) {
  GameObject* fig = w.CreateGameObject("Figure");
  fig->transform()->SetPosition({0, 0, 1});
  GameObject* body = Part(w, "Body", fig->transform(), "RoundedBox", {0, 1.45f, 0}, {0.5f, 0.6f, 0.3f}, 0x5b8dd9);
  Part(w, "Head", body->transform(), "Sphere", {0, 0.42f, 0}, {0.34f, 0.34f, 0.34f}, 0xf1c7a0);
  // Limb positions are relative to Body at 1.45. The hip joint lands at 0.85, where the 0.6 high
  // body mesh ends, and the 0.8 long leg reaches down to 0.05, the top of the 0.1 thick floor.
  Part(w, "Leg_L", body->transform(), "Capsule", {-0.13f, -0.6f, 0}, {0.16f, 0.8f, 0.16f}, 0x3d405b);
  Part(w, "Leg_R", body->transform(), "Capsule", {0.13f, -0.6f, 0}, {0.16f, 0.8f, 0.16f}, 0x3d405b);
  Part(w, "Arm_L", body->transform(), "Capsule", {-0.33f, -0.02f, 0}, {0.12f, 0.6f, 0.12f}, 0x5b8dd9);
  Part(w, "Arm_R", body->transform(), "Capsule", {0.33f, -0.02f, 0}, {0.12f, 0.6f, 0.12f}, 0x5b8dd9);
  auto* anim = fig->AddComponent<Animator>();
  anim->Controller = "human";
  return anim;
}

void BuildStage(World& w) {
  w.CreateGameObject("Environment")->AddComponent<Environment>();
  GameObject* sun = w.CreateGameObject("Sun");
  sun->transform()->SetEulerAngles({45, -50, 0});
  sun->AddComponent<Light>()->ShadowStrength = 0.75f;
  GameObject* floor = w.CreateGameObject("Floor");
  floor->AddComponent<MeshFilter>()->Size = {12, 0.1f, 12};
  floor->AddComponent<MeshRenderer>()->Colors = {Color::Hex(0xe8c9a0)};
  GameObject* cam = w.CreateGameObject("Camera");
  cam->tag = "MainCamera";
  cam->transform()->SetPosition({0, 1.6f, -3.8f});
  // Aiming depends on the camera's position, so this follows SetPosition.
  cam->transform()->LookAt({0, 1.0f, 1});
  cam->AddComponent<Camera>()->FieldOfView = 50;
  cam->AddComponent<AudioListener>();
}

// Creates an object with a placed rectangle and then adds the widget to it. T cannot be deduced
// from the arguments, so each call names it.
template <typename T>
T* Ui(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
  GameObject* go = w.CreateGameObject(name, parent);
  go->AddComponent<RectTransform>()->Place(anchor, anchor, pos, size);
  return go->AddComponent<T>();
}

// Returns the label without text for the caller to fill in. The brown colour is a default that can
// be overwritten, as the audio buttons do with white.
Label* Text(World& w, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size, float fontSize, int align) {
  auto* l = Ui<Label>(w, "Text", parent, anchor, pos, size);
  l->FontSize = fontSize;
  l->Alignment = align;
  l->Color = Color::Hex(0x4a3426);
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shot;
  // A negative count means no frame limit.
  int frames = -1;
  for (int i = 1; i < argc; ++i) {
    // An option given last without its value fails this test and ends in the unknown option branch
    // with exit code 2.
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
      shot = argv[++i];
    else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--help")) {
      std::puts(
          "zembrolt-iosample [--screenshot FILE] [--frames N]\n"
          "  A live tester of the game controls, every audio item and the walk/jump poses.");
      return 0;
    } else {
      std::fprintf(stderr, "unknown option %s (try --help)\n", argv[i]);
      return 2;
    }
  }
  // Without a limit, a screenshot run would not stop by itself, and the last-frame test in the
  // loop could not match.
  if (!shot.empty() && frames < 0) frames = 30;

  // The world is declared first because the objects below are constructed with it. Locals are
  // destroyed in reverse order, so it also outlives them.
  World world;
  EventPump events(world);
  Window window;
  if (!window.Open(WindowOptions{})) Log::Warning("No window; running headless.");
  // A null window is how the renderer is told to run headless.
  Renderer renderer(world, window.IsOpen() ? &window : nullptr);
  UiSystem ui(world, &renderer);
  InputConfig ic;
  ic.assetsDir = AssetPaths::Root();
  InputSystem input(world, ic);
  AudioDevice audio(world);
  AudioClipLibrary::SetRoot(AssetPaths::Root() / "audio");
  AudioToolkit::LoadItems(AssetPaths::Root() / "audio" / "items.json");

  BuildStage(world);
  Animator* figure = BuildFigure(world);

  GameObject* root = world.CreateGameObject("Canvas");
  root->AddComponent<Canvas>();
  Transform* c = root->transform();

  // Controls, top left.
  auto* panel = Ui<Image>(world, "Controls", c, {0, 1}, {250, -190}, {460, 340});
  panel->Color = Color(1, 0.97f, 0.9f, 0.85f);
  panel->CornerRadius = 24;
  Label* device = Text(world, panel->transform(), {0.5f, 1}, {0, -40}, {420, 50}, 30, 4);
  Label* axes = Text(world, panel->transform(), {0.5f, 0.5f}, {0, 10}, {420, 120}, 28, 4);
  Label* buttons = Text(world, panel->transform(), {0.5f, 0}, {0, 60}, {420, 90}, 28, 4);
  // The press times start far in the past, so 0 - -1000 is well over the 20 frame highlight and
  // neither button lights up at the start.
  int lastA1 = -1000, lastA2 = -1000, frame = 0;

  // Animator parameters, bottom middle.
  auto* speed = Ui<Slider>(world, "Speed", c, {0.5f, 0}, {0, 130}, {520, 56});
  speed->MaxValue = 2.0f;
  speed->SetValue(1.0f);
  Text(world, c, {0.5f, 0}, {0, 180}, {520, 40}, 28, 4)->Text = "Speed";
  auto* jumping = Ui<Toggle>(world, "Jumping", c, {0.5f, 0}, {-120, 50}, {200, 56});
  Text(world, c, {0.5f, 0}, {80, 50}, {220, 56}, 28, 3)->Text = "Jumping";

  // One button per audio item, right column.
  float y = -60;
  for (const std::string& name : AudioToolkit::ItemNames()) {
    auto* b = Ui<Button>(world, "Play", c, {1, 1}, {-190, y}, {340, 52});
    Label* l = Text(world, b->transform(), {0.5f, 0.5f}, {0, 0}, {320, 52}, 24, 4);
    l->Text = name;
    l->Color = Color(1, 1, 1);
    // The name is captured by value because the handler runs long after this loop has ended.
    b->OnClick.Handlers.Add([name] { AudioToolkit::Play(name); });
    // A step of 60 leaves a gap of 8 between buttons 52 high.
    y -= 60;
  }

  int exitCode = 0;
  for (int f = 0; frames < 0 || f < frames; ++f, ++frame) {
    if (events.QuitRequested()) break;
    // With no active device the label keeps its previous text.
    if (InputDevice* d = Input::ActiveDevice()) device->Text = "Active: " + d->DisplayName();
    char buf[128];
    std::snprintf(buf, sizeof buf, "LeftStickX %+.2f\nLeftStickY %+.2f", Input::GetAxis("LeftStickX"),
                  Input::GetAxis("LeftStickY"));
    axes->Text = buf;
    if (Input::GetButtonDown("Action1")) lastA1 = frame;
    if (Input::GetButtonDown("Action2")) lastA2 = frame;
    // A press is remembered by frame number so that it stays visible: one at frame 100 is coloured
    // through frame 119, a third of a second.
    buttons->Text = std::string(frame - lastA1 < 20 ? "<color=#e8893c>Action1</color>" : "Action1") + "    " +
                    (frame - lastA2 < 20 ? "<color=#e8893c>Action2</color>" : "Action2");
    buttons->RichText = true;
    // The stick drives the figure too.
    float stick = std::max(std::abs(Input::GetAxis("LeftStickX")), std::abs(Input::GetAxis("LeftStickY")));
    // Doubling the stick matches the slider's maximum of 2, and the larger of the two wins: 0.8
    // becomes 1.6 and overrides a slider at 1. The last argument equals the step given to
    // world.Frame.
    figure->SetFloat("Speed", std::max(speed->Value, stick * 2.0f), 0.1f, 1.0f / 60.0f);
    figure->SetBool("Grounded", !jumping->isOn());
    figure->SetBool("Jumping", jumping->isOn());
    // Requested before the final Frame call so that this frame can still deliver it; with 30
    // frames that is f == 29. The callback writes to exitCode by reference, so a failed capture
    // becomes exit code 1.
    if (!shot.empty() && f == frames - 1) renderer.RequestScreenshot(shot, [&](bool ok) { exitCode = ok ? 0 : 1; });
    world.Frame(1.0f / 60.0f);
  }
  return exitCode;
}
