/*
 * Builds left-handed view and projection matrices and converts points between world, viewport and
 * screen space. A world point passes through WorldToCameraMatrix and ProjectionMatrix to viewport
 * 0..1, then is scaled by the target's pixel size; the way back works from the view distance in z
 * instead of inverting the projection. OnAttach and OnDetach maintain the world's camera list that
 * main and All read, and m_registered makes a repeated call do nothing.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/WorldList.h"
#include "engine/platform/Display.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"

namespace zb {
Matrix4 PerspectiveLH(float fovYDeg, float aspect, float n, float f) {
  // The clamp keeps the tangent positive and finite. At 60 degrees t is 1 / tan(30) = 1.732, so a
  // point 10 units ahead meets the top edge at y = 5.77.
  float t = 1.0f / std::tan(std::clamp(fovYDeg, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
  Matrix4 m;
  // Cells not set below, At(3, 3) among them, must be 0 so that w is z alone.
  for (float& x : m.m) x = 0;
  m.At(0, 0) = t / std::max(aspect, 1e-6f);
  m.At(1, 1) = t;
  // z_view in [n, f] maps to NDC [-1, 1]; w = +z_view (looking along +z).
  m.At(2, 2) = (f + n) / (f - n);
  // With n = 1 and f = 3 the row is 2z - 3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1.
  m.At(2, 3) = -2.0f * f * n / (f - n);
  m.At(3, 2) = 1.0f;
  return m;
}

Matrix4 OrthographicLH(float halfHeight, float aspect, float n, float f) {
  // Relies on a default Matrix4 being the identity: the bottom row is not set here and must give w
  // = 1.
  Matrix4 m;
  m.At(0, 0) = 1.0f / std::max(halfHeight * aspect, 1e-6f);
  m.At(1, 1) = 1.0f / std::max(halfHeight, 1e-6f);
  m.At(2, 2) = 2.0f / (f - n);
  m.At(2, 3) = -(f + n) / (f - n);
  return m;
}

Matrix4 ViewMatrixLH(const Vector3& position, const Quaternion& rotation) {
  return Matrix4::TRS(position, rotation, Vector3::One()).Inverse();
}

Camera::~Camera() { OnDetach(); }

void Camera::OnAttach() {
  if (m_registered) return;
  WorldList<Camera>::Of(*this).push_back(this);
  m_registered = true;
}

void Camera::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<Camera>::Of(*this), this);
  m_registered = false;
}

const std::vector<Camera*>& Camera::All() { return WorldList<Camera>::Active(); }

Camera* Camera::main() {
  Camera* first = nullptr;
  for (Camera* c : WorldList<Camera>::Active()) {
    if (!c->Enabled || !c->gameObject() || !c->gameObject()->activeInHierarchy() || c->IsPendingDestroy()) continue;
    if (c->gameObject()->CompareTag("MainCamera")) return c;
    if (!first) first = c;
  }
  return first;
}

int Camera::PixelWidth() const { return targetTexture ? targetTexture->Width() : Display::Width(); }
int Camera::PixelHeight() const { return targetTexture ? targetTexture->Height() : Display::Height(); }
float Camera::Aspect() const {
  return static_cast<float>(PixelWidth()) / static_cast<float>(std::max(1, PixelHeight()));
}

Matrix4 Camera::WorldToCameraMatrix() const {
  Transform* t = transform();
  return t ? ViewMatrixLH(t->position(), t->rotation()) : Matrix4::Identity();
}

Matrix4 Camera::ProjectionMatrix() const {
  // Both projections divide by f - n, so near is kept above 0 and far beyond near: FarClip 0 with
  // NearClip 0.1 gives 0.101.
  float n = std::max(NearClip, 1e-4f), f = std::max(FarClip, n + 1e-3f);
  return Orthographic ? OrthographicLH(OrthographicSize, Aspect(), n, f) : PerspectiveLH(FieldOfView, Aspect(), n, f);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  Vector3 view = WorldToCameraMatrix().MultiplyPoint(world);
  Matrix4 p = ProjectionMatrix();
  float cx = p.At(0, 0) * view.x + p.At(0, 1) * view.y + p.At(0, 2) * view.z + p.At(0, 3);
  float cy = p.At(1, 0) * view.x + p.At(1, 1) * view.y + p.At(1, 2) * view.z + p.At(1, 3);
  float w = p.At(3, 0) * view.x + p.At(3, 1) * view.y + p.At(3, 2) * view.z + p.At(3, 3);
  // Stops a division by zero for a point in the camera's own plane under perspective, where w
  // equals view z.
  if (std::fabs(w) < 1e-12f) w = 1e-12f;
  return {(cx / w) * 0.5f + 0.5f, (cy / w) * 0.5f + 0.5f, view.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& vp) const {
  float ndcX = vp.x * 2 - 1, ndcY = vp.y * 2 - 1;
  Vector3 view;
  if (Orthographic) {
    view = {ndcX * OrthographicSize * Aspect(), ndcY * OrthographicSize, vp.z};
  } else {
    // Undoes PerspectiveLH, so the clamp must match the one there.
    float t = std::tan(std::clamp(FieldOfView, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
    view = {ndcX * t * Aspect() * vp.z, ndcY * t * vp.z, vp.z};
  }
  Transform* tr = transform();
  return tr ? Matrix4::TRS(tr->position(), tr->rotation(), Vector3::One()).MultiplyPoint(view) : view;
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  Vector3 v = WorldToViewportPoint(world);
  return {v.x * static_cast<float>(PixelWidth()), v.y * static_cast<float>(PixelHeight()), v.z};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& s) const {
  return ViewportToWorldPoint(
      {s.x / static_cast<float>(std::max(1, PixelWidth())), s.y / static_cast<float>(std::max(1, PixelHeight())), s.z});
}

Ray Camera::ScreenPointToRay(const Vector2& s) const {
  // Two depths on the same pixel give the direction for both projections: rays fan out in
  // perspective and run parallel in orthographic. The origin lies on the near plane, not at the
  // camera.
  Vector3 nearP = ScreenToWorldPoint({s.x, s.y, std::max(NearClip, 1e-4f)});
  Vector3 farP = ScreenToWorldPoint({s.x, s.y, std::max(NearClip, 1e-4f) + 1.0f});
  return {nearP, (farP - nearP).Normalized()};
}

void Camera::Render() {
  if (Renderer* r = Renderer::Instance()) r->RenderCamera(*this);
}

void Camera::Reflect(FieldVisitor& v) {
  v.Field("Enabled", Enabled);
  v.Field("FieldOfView", FieldOfView);
  v.Field("NearClip", NearClip);
  v.Field("FarClip", FarClip);
  v.Field("Orthographic", Orthographic);
  v.Field("OrthographicSize", OrthographicSize);
  v.Field("ClearMode", ClearMode);
  v.Field("BackgroundColor", BackgroundColor);
  v.Field("Depth", Depth);
  v.Field("CullingMask", CullingMask);
}

}  // namespace zb
