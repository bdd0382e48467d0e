// The on-screen controls appear in the UI's ImGui frame only while touch is
// the active device.
#include <gtest/gtest.h>
#include <imgui/imgui.h>

#include "InputTestEvents.h"
#include "engine/core/World.h"
#include "engine/input/InputSystem.h"

using namespace zb;

namespace {

/// One ImGui frame as the UI layer runs it; returns the vertices the
/// foreground draw list received.
int OverlayVertices() {
  ImGui::NewFrame();
  ImGui::EndFrame();  // the overlay hooks the end of the frame
  return ImGui::GetForegroundDrawList()->VtxBuffer.Size;
}

TEST(TouchOverlay, DrawsIntoTheUiFrameWhileTouchIsActive) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  {
    InputConfig c;
    c.openControllers = false;
    c.listenToEventPump = false;
    World world;
    InputSystem input(world, c);
    input.BeginFrame();  // finds the context and hooks it
    EXPECT_EQ(OverlayVertices(), 0) << "no touch screen: nothing drawn";

    input.HandleEvent(test::Finger(SDL_FINGERDOWN, 1, 0.2f, 0.6f));
    input.BeginFrame();
    ASSERT_TRUE(input.TouchOverlayVisible());
    EXPECT_GT(OverlayVertices(), 0);

    input.HandleEvent(test::Key(SDL_SCANCODE_W, true));
    input.BeginFrame();
    EXPECT_EQ(OverlayVertices(), 0) << "hidden while the keyboard is used";
  }
  // The input system is gone: its hook went with it.
  EXPECT_EQ(OverlayVertices(), 0);
  ImGui::DestroyContext();
}

TEST(TouchOverlay, SurvivesTheUiDestroyingItsContextFirst) {
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  World world;
  InputSystem input(world, c);
  input.SetHasTouchScreen(true);
  ImGui::CreateContext();
  input.BeginFrame();
  ImGui::DestroyContext();
  input.BeginFrame();  // must not touch the dead context
  SUCCEED();
}

}  // namespace
