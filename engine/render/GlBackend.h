#pragma once
// Internal: the OpenGL 3.3 core / GLES 3.0 backend. Only the render layer
// includes this; everything GL lives in GlBackend.cpp.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"

namespace zb {

class Camera;
struct OverlayDrawList;
struct RenderStats;

/// One thing to draw: a submesh with a material at a world matrix.
struct DrawItem {
  const Mesh* mesh = nullptr;
  int submesh = 0;
  Matrix4 model;
  Material material;
  float sortKey = 0;  ///< distance to the camera, for transparent sorting
};

/// What a camera pass needs to know about the scene's light and sky.
struct SceneLightingState {
  Vector3 sunDirection{0.3f, -0.8f, 0.5f};  ///< direction the light travels
  Color sunColor{1, 0.95f, 0.85f};
  float sunIntensity = 1.0f;
  bool shadows = true;
  float shadowStrength = 0.75f;
  float shadowDistance = 30.0f;
  Color ambientSky{0.55f, 0.62f, 0.75f};
  Color ambientGround{0.42f, 0.36f, 0.30f};
  Color skyTop{0.35f, 0.62f, 0.92f};
  Color skyHorizon{0.86f, 0.92f, 0.98f};
  Color skyGround{0.78f, 0.74f, 0.66f};
  bool fog = true;
  Color fogColor{0.86f, 0.92f, 0.98f};
  float fogStart = 25.0f, fogEnd = 80.0f;
};

struct CameraPass {
  Matrix4 view, projection;
  Vector3 position;
  Vector3 forward;
  float nearClip = 0.1f, farClip = 100.0f, fovY = 60.0f, aspect = 1.0f;
  bool orthographic = false;
  int clearMode = 0;  ///< CameraClear
  Color background;
  RenderTexture* target = nullptr;
  int width = 0, height = 0;
};

class GlBackend {
 public:
  /// Loads GL (engine/render/Gl.h) and builds the shaders; null (one log line) on failure.
  static std::unique_ptr<GlBackend> Create(bool gles);
  ~GlBackend();
  static GlBackend* Current();

  void DrawCamera(const CameraPass& pass, const SceneLightingState& light, std::vector<DrawItem>& items, bool batching,
                  RenderStats& stats);
  void DrawOverlay(const OverlayDrawList& list, int screenWidth, int screenHeight, RenderStats& stats);
  void ClearScreen(int width, int height, const Color& c);
  void ReadPixels(RenderTexture* rt, int x, int y, int w, int h, uint8_t* out);

  static void ReleaseMesh(Mesh::Gpu& g);
  static void ReleaseTexture(Texture::Gpu& g);
  static void ReleaseRenderTexture(RenderTexture::Gpu& g);

 private:
  GlBackend() = default;
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace zb
