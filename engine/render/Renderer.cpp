/*
 * Turns a world's cameras, meshes, 3D text, queued meshes and lighting into frames. RenderCameras
 * picks and orders the cameras; RenderCamera fills a CameraPass, gathers lighting, has
 * CollectItems build the culled draw list and passes it all to the GL backend. Present ends the
 * frame: it saves requested screenshots, swaps, empties the draw queue and rolls the counters
 * over. The queue lives in the world and the counters in the renderer, and both build up between
 * two calls of Present. Without a backend, a camera pass goes no further than filling its render
 * texture with a clear colour.
 */
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/core/FrameProfile.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/GlBackend.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/OverlayDrawList.h"
#include "engine/render/Picture.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/TextMesh.h"

namespace zb {
namespace {

struct QueuedDraw {
  std::shared_ptr<const Mesh> mesh;
  Material material;
  Matrix4 matrix;
  int layer;
};
/// DrawMesh calls of one world's frame, drawn by its renderer.
struct DrawQueue {
  std::vector<QueuedDraw> draws;
};
std::vector<QueuedDraw>& Queue(World& world) { return world.OwnedService<DrawQueue>().draws; }

// Frustum planes (a, b, c, d with inside where a x + b y + c z + d >= 0)
// from a GL clip matrix.
struct Frustum {
  float p[6][4];
  explicit Frustum(const Matrix4& m) {
    for (int i = 0; i < 3; ++i)
      for (int s = 0; s < 2; ++s) {
        float sign = s == 0 ? 1.0f : -1.0f;
        float* pl = p[i * 2 + s];
        // In clip space a point is inside when -w <= x <= w, and likewise for y and z. Each limit
        // is row 3 plus or minus row i: w + x >= 0 becomes p[0] and w - x >= 0 becomes p[1]. The
        // planes are not normalised, which Intersects allows because it tests only the sign of a
        // sum.
        for (int c = 0; c < 4; ++c) pl[c] = m.At(3, c) + sign * m.At(i, c);
      }
  }
  // Tests the box by centre and half size: r is how far the box reaches towards the plane's inner
  // side. For the plane x + 5 >= 0 and a half size of 2, a centre at x = -6 gives -1 + 2 = 1 and
  // is kept, while x = -8 gives -3 + 2 = -1 and is culled. A box near a frustum corner can pass
  // although it is outside, so the test may keep too much but does not drop a visible box.
  bool Intersects(const Bounds& b) const {
    Vector3 c = b.Center(), e = b.Size() * 0.5f;
    for (const auto& pl : p) {
      float d = pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3];
      float r = std::fabs(pl[0]) * e.x + std::fabs(pl[1]) * e.y + std::fabs(pl[2]) * e.z;
      if (d + r < 0) return false;
    }
    return true;
  }
};

SceneLightingState GatherLighting() {
  SceneLightingState s;
  if (Light* sun = Light::Sun()) {
    s.sunDirection = sun->Direction().Normalized();
    s.sunColor = sun->Color;
    s.sunIntensity = sun->Intensity;
    s.shadows = sun->Shadows;
    s.shadowStrength = math::Saturate(sun->ShadowStrength);
    s.shadowDistance = std::max(1.0f, sun->ShadowDistance);
  } else {
    s.sunIntensity = 0.0f;  // no sun: ambient only
    s.shadows = false;
  }
  if (Environment* e = Environment::Current()) {
    float k = e->AmbientIntensity;
    s.ambientSky = {e->AmbientSky.r * k, e->AmbientSky.g * k, e->AmbientSky.b * k};
    s.ambientGround = {e->AmbientGround.r * k, e->AmbientGround.g * k, e->AmbientGround.b * k};
    s.skyTop = e->SkyTop;
    s.skyHorizon = e->SkyHorizon;
    s.skyGround = e->SkyGround;
    s.fog = e->Fog;
    s.fogColor = e->FogColor;
    s.fogStart = e->FogStart;
    // Keeps the fog range at least 0.01 wide, so an end at or before the start cannot give a zero
    // or negative span.
    s.fogEnd = std::max(e->FogEnd, e->FogStart + 0.01f);
  }
  return s;
}

// Layers outside 0 to 31 have no bit in the mask and always count as visible. With mask 5 (bits 0
// and 2), layer 2 is drawn and layer 1 is not.
bool LayerVisible(int mask, int layer) { return layer < 0 || layer > 31 || (mask & (1 << layer)) != 0; }

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(math::Saturate(v) * 255.0f)); }

}  // namespace

Renderer::Renderer(World& world, Window* window) : m_world(world), m_window(window) {
  // A refused renderer returns before it has a backend or hooks; the destructor relies on this
  // when it leaves early.
  if (!world.AddService(this)) {
    Log::Error("A World has one Renderer; this second one draws nothing");
    return;
  }
  if (window && window->IsOpen()) {
    // The window drawn into is the world's window unless it has one already.
    if (!world.Service<Window>()) window->JoinWorld(world);
    window->MakeCurrent();
    m_gl = GlBackend::Create(window->IsGles());
    if (!m_gl) Log::Error("Renderer: GL backend unavailable; running without drawing");
  }
  // Both hooks capture this, so the destructor has to remove them while the world is still live.
  m_hooks.push_back(world.AddHook(
      FramePhase::Render,
      [this] {
        ProfileScope profile(ProfileSection::Render);
        RenderCameras();
      },
      kCameraOrder));
  m_hooks.push_back(world.AddHook(
      FramePhase::Render,
      [this] {
        ProfileScope profile(ProfileSection::Render);
        Present();
      },
      kPresentOrder));
}

Renderer::~Renderer() {
  // The world may be gone first (a tool's or test's order of teardown).
  const bool live = World::IsLive(&m_world);
  // Another renderer holds the service, so its hooks, queue and pooled textures must be left
  // alone.
  if (live && m_world.Service<Renderer>() != this) return;  // never joined the world
  if (live) {
    for (int id : m_hooks) m_world.RemoveHook(id);
    Queue(m_world).clear();
  }
  // Pooled textures release their GPU handles through GlBackend as they are destroyed, so the pool
  // is emptied before the backend goes.
  RenderTexture::ClearPool();
  m_gl.reset();
  if (live) m_world.RemoveService(this);
}

Renderer* Renderer::Instance() {
  World* world = World::Current();
  return world ? world->Service<Renderer>() : nullptr;
}

// The call is dropped when there is no current world, no renderer or no mesh. The queue shares
// ownership of the mesh, so a caller may let go of it before the frame is drawn.
void Renderer::DrawMesh(std::shared_ptr<const Mesh> mesh, const Material& material, const Matrix4& matrix, int layer) {
  Renderer* renderer = Instance();
  if (!renderer || !mesh) return;
  Queue(renderer->m_world).push_back({std::move(mesh), material, matrix, layer});
}

// Builds one camera's list from three sources: mesh renderers, 3D text and the queue. Culling is
// per object, then each submesh becomes its own item. Items hold raw mesh pointers, so the list
// must be used before a component or the queue lets its mesh go. It leaves here unsorted, with
// only the sort keys filled in.
void Renderer::CollectItems(Camera& cam, std::vector<DrawItem>& items) {
  items.clear();
  Matrix4 vp = cam.ProjectionMatrix() * cam.WorldToCameraMatrix();
  Frustum frustum(vp);
  Vector3 camPos = cam.transform() ? cam.transform()->position() : Vector3{};
  auto push = [&](const Mesh* mesh, const Matrix4& model, const Material& mat, int submesh) {
    DrawItem it;
    it.mesh = mesh;
    it.submesh = submesh;
    it.model = model;
    it.material = mat;
    // The centre is that of the whole mesh, so its submeshes share one key. The squared distance
    // orders items as the true distance would, without a root: an offset of (3, 0, 4) gives 25.
    Vector3 c = mesh->LocalBounds().Transformed(model).Center();
    it.sortKey = (c - camPos).SqrMagnitude();
    items.push_back(std::move(it));
  };
  for (MeshRenderer* r : MeshRenderer::All()) {
    GameObject* go = r->gameObject();
    if (!r->Enabled || !go || r->IsPendingDestroy() || !go->activeInHierarchy() ||
        !LayerVisible(cam.CullingMask, go->layer()))
      continue;
    MeshFilter* f = go->GetComponent<MeshFilter>();
    if (!f) continue;
    const std::shared_ptr<Mesh>& mesh = f->GetMesh();
    if (!mesh || mesh->Data().indices.empty()) continue;
    Matrix4 model = go->transform()->LocalToWorldMatrix();
    if (!frustum.Intersects(mesh->LocalBounds().Transformed(model))) continue;
    int subs = mesh->Data().SubMeshCount();
    for (int i = 0; i < subs; ++i) push(mesh.get(), model, r->GetMaterial(i), i);
  }
  for (TextMesh* t : TextMesh::All()) {
    GameObject* go = t->gameObject();
    if (!t->Enabled || !go || t->IsPendingDestroy() || !go->activeInHierarchy() ||
        !LayerVisible(cam.CullingMask, go->layer()))
      continue;
    const std::shared_ptr<Mesh>& mesh = t->GetMesh();
    if (!mesh) continue;
    Matrix4 model = go->transform()->LocalToWorldMatrix();
    if (!frustum.Intersects(mesh->LocalBounds().Transformed(model))) continue;
    push(mesh.get(), model, t->GetMaterial(), 0);
  }
  // Entries are read but not removed, because the frame's other cameras need them too; Present
  // empties the queue.
  for (const QueuedDraw& q : Queue(m_world)) {
    if (!LayerVisible(cam.CullingMask, q.layer)) continue;
    if (!frustum.Intersects(q.mesh->LocalBounds().Transformed(q.matrix))) continue;
    int subs = q.mesh->Data().SubMeshCount();
    for (int i = 0; i < subs; ++i) push(q.mesh.get(), q.matrix, q.material, i);
  }
}

void Renderer::RenderCamera(Camera& cam) {
  CameraPass pass;
  Transform* t = cam.transform();
  pass.view = cam.WorldToCameraMatrix();
  pass.projection = cam.ProjectionMatrix();
  pass.position = t ? t->position() : Vector3{};
  pass.forward = t ? t->forward() : Vector3::Forward();
  pass.nearClip = cam.NearClip;
  pass.farClip = cam.FarClip;
  pass.fovY = cam.FieldOfView;
  pass.aspect = cam.Aspect();
  pass.orthographic = cam.Orthographic;
  pass.clearMode = cam.ClearMode;
  pass.background = cam.BackgroundColor;
  pass.target = cam.targetTexture;
  pass.width = cam.PixelWidth();
  pass.height = cam.PixelHeight();
  SceneLightingState light = GatherLighting();
  ++m_stats.cameras;
  if (!pass.target) m_screenTouched = true;

  if (!m_gl) {
    // Null backend: a render texture takes its clear colour so captures
    // made headless still have the right size and background.
    if (RenderTexture* rt = pass.target) {
      Color c = pass.clearMode == static_cast<int>(CameraClear::SolidColor) ? pass.background
                : pass.clearMode == static_cast<int>(CameraClear::Sky)      ? light.skyHorizon
                                                                            : Color{0, 0, 0, 0};
      // Clear modes numbered above SolidColor leave the buffer as it was. Sky is filled with the
      // plain horizon colour at full alpha, not a gradient.
      if (pass.clearMode <= static_cast<int>(CameraClear::SolidColor)) {
        auto& px = rt->CpuPixels();
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
          px[i] = ToByte(c.r);
          px[i + 1] = ToByte(c.g);
          px[i + 2] = ToByte(c.b);
          px[i + 3] = ToByte(pass.clearMode == static_cast<int>(CameraClear::Sky) ? 1.0f : c.a);
        }
      }
    }
    return;
  }
  std::vector<DrawItem> items;
  CollectItems(cam, items);
  m_stats.objects += static_cast<int>(items.size());
  m_gl->DrawCamera(pass, light, items, m_batching, m_stats);
}

void Renderer::RenderCameras() {
  if (m_gl && m_window) {
    // Start from a clean screen so a frame without a screen camera is not garbage.
    m_gl->ClearScreen(m_window->PixelWidth(), m_window->PixelHeight(), Color{0.08f, 0.08f, 0.1f, 1});
  }
  std::vector<Camera*> cams;
  for (Camera* c : Camera::All())
    if (c->Enabled && c->gameObject() && c->gameObject()->activeInHierarchy() && !c->IsPendingDestroy())
      cams.push_back(c);
  // Lower Depth draws first, so higher ones land on top. The stable sort keeps cameras of equal
  // Depth in the order Camera::All() gave them.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->Depth < b->Depth; });
  for (Camera* c : cams) RenderCamera(*c);
}

void Renderer::DrawOverlay(const OverlayDrawList& list) {
  if (!m_gl || list.commands.empty()) return;
  m_screenTouched = true;
  m_gl->DrawOverlay(list, Display::Width(), Display::Height(), m_stats);
}

std::unique_ptr<Picture> Renderer::CaptureScreen() {
  if (!m_gl) return nullptr;
  int w = Display::Width(), h = Display::Height();
  auto pic = std::make_unique<Picture>(w, h);
  std::vector<uint8_t> px;
  // The null target means the back buffer. Rows arrive bottom first, as Picture stores them, so
  // the copy needs no flip.
  RenderTexture::ReadPixels(nullptr, 0, 0, w, h, px);
  std::copy(px.begin(), px.end(), pic->Data());
  return pic;
}

void Renderer::RequestScreenshot(const std::string& path, std::function<void(bool)> done) {
  if (!m_gl) {
    Log::Error("Renderer: a screenshot needs a GL context (run with a window, or SDL_VIDEODRIVER=offscreen)");
    // Here the callback runs before RequestScreenshot returns; with a GPU it waits for Present.
    if (done) done(false);
    return;
  }
  m_shots.push_back({path, std::move(done)});
}

void Renderer::Present() {
  // The capture comes before the swap, since the back buffer's contents cannot be relied on
  // afterwards. One capture serves all pending requests.
  if (!m_shots.empty()) {
    std::unique_ptr<Picture> pic = CaptureScreen();
    for (PendingShot& s : m_shots) {
      bool ok = pic && pic->SavePng(s.path);
      if (ok) Log::Info("Renderer: screenshot written to {}", s.path);
      if (s.done) s.done(ok);
    }
    m_shots.clear();
  }
  if (m_window && m_gl) m_window->Present();
  // Runs without a window as well, or meshes queued in a headless run would pile up from frame to
  // frame.
  Queue(m_world).clear();
  m_lastStats = m_stats;
  m_stats = {};
  m_screenTouched = false;
}

}  // namespace zb
