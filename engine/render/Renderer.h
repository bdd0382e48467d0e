#pragma once
// The frame's drawing. The app makes one Renderer for its world:
//
//   Window window;  window.Open(options);            // or no window: --headless
//   Renderer renderer(world, window.IsOpen() ? &window : nullptr);
//
// It hooks FramePhase::Render: every enabled camera in Depth order into its
// target (order kCameraOrder), then overlays (the UI draws at kUiOrder), then
// pending screenshots and the buffer swap (kPresentOrder). Without a window
// it runs a null backend: components, world-to-screen maths, render textures
// (as CPU buffers that clears fill) and pictures still work; nothing is drawn.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace zb {

class Camera;
class GlBackend;
class Picture;
class Window;
class World;
struct DrawItem;
struct OverlayDrawList;

/// Counters for one frame (all cameras and the overlay).
struct RenderStats {
  int drawCalls = 0;  ///< GL draw calls, shadow pass included
  int triangles = 0;
  int objects = 0;  ///< renderer submeshes drawn after culling (main passes)
  int cameras = 0;
};

class Renderer {
 public:
  static constexpr int kCameraOrder = 0;
  static constexpr int kUiOrder = 100;
  static constexpr int kPresentOrder = 1000;

  Renderer(World& world, Window* window);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  static Renderer* Instance();
  bool HasGpu() const { return m_gl != nullptr; }

  /// Queues a mesh for this frame only (particles and other immediate
  /// drawing); every camera of the frame draws it.
  static void DrawMesh(std::shared_ptr<const Mesh> mesh, const Material& material, const Matrix4& matrix,
                       int layer = 0);

  /// Draws one camera into its target now.
  void RenderCamera(Camera& camera);
  /// All enabled cameras in Depth order (the kCameraOrder hook).
  void RenderCameras();
  /// Draws 2D triangles over the screen now (the UI calls this).
  void DrawOverlay(const OverlayDrawList& list);
  /// Writes pending screenshots, swaps buffers, clears the draw queue (the kPresentOrder hook).
  void Present();

  /// Saves the finished frame as PNG at the next Present (after the UI).
  /// `done` gets the result. Without a GPU it reports false at once.
  void RequestScreenshot(const std::string& path, std::function<void(bool)> done = {});
  /// Reads the screen's back buffer as it is now; null without a GPU.
  std::unique_ptr<Picture> CaptureScreen();

  /// Instanced batching of equal meshes and materials (on by default).
  void SetBatching(bool on) { m_batching = on; }
  bool Batching() const { return m_batching; }
  /// The counters of the last presented frame, and of the one in progress.
  const RenderStats& LastFrameStats() const { return m_lastStats; }
  const RenderStats& CurrentStats() const { return m_stats; }

 private:
  void CollectItems(Camera& camera, std::vector<DrawItem>& items);

  World& m_world;
  Window* m_window;
  std::unique_ptr<GlBackend> m_gl;
  std::vector<int> m_hooks;
  bool m_batching = true;
  bool m_screenTouched = false;  ///< a camera or overlay drew to the screen this frame
  RenderStats m_stats, m_lastStats;
  struct PendingShot {
    std::string path;
    std::function<void(bool)> done;
  };
  std::vector<PendingShot> m_shots;
};

}  // namespace zb
