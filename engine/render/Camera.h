#pragma once
// A view into the world. The camera looks along its transform's +z with +y
// up (left-handed). Screen points are in pixels from the bottom-left corner
// of its target (the render texture, else the screen); z is the distance in
// front of the camera along its forward axis.
//
//   {"type": "Camera", "FieldOfView": 60, "ClearMode": 0, "Depth": 0}

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

class RenderTexture;

enum class CameraClear {
  Sky = 0,         ///< the environment's sky gradient
  SolidColor = 1,  ///< BackgroundColor, alpha included
  DepthOnly = 2,   ///< keep the colour, clear depth (overlay cameras)
  Nothing = 3,
};

struct Ray {
  Vector3 origin;
  Vector3 direction;  ///< unit length
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera final : public Component {
  ZB_COMPONENT(Camera)

 public:
  ~Camera() override;
  bool Enabled = true;        ///< drawn each frame while true (and the object is active)
  float FieldOfView = 60.0f;  ///< vertical, degrees, 1..179
  float NearClip = 0.1f;      ///< units
  float FarClip = 200.0f;     ///< units
  bool Orthographic = false;
  float OrthographicSize = 5.0f;                ///< half the view height in units when orthographic
  int ClearMode = 0;                            ///< CameraClear: 0 sky, 1 solid colour, 2 depth only, 3 nothing
  Color BackgroundColor{0.2f, 0.3f, 0.45f, 1};  ///< used by SolidColor
  float Depth = 0;                              ///< drawing order; lower first
  int CullingMask = -1;                         ///< layer bits drawn (bit n = layer n)

  /// Where Render() and the frame draw; null is the screen.
  RenderTexture* targetTexture = nullptr;

  bool enabled() const { return Enabled; }
  void SetEnabled(bool e) { Enabled = e; }
  CameraClear clearFlags() const { return static_cast<CameraClear>(ClearMode); }
  void SetClearFlags(CameraClear c) { ClearMode = static_cast<int>(c); }

  /// Draws the scene into the target now (a capture renders once on demand).
  void Render();

  /// The enabled camera on an active object tagged "MainCamera", else the
  /// first enabled active camera; null if none.
  static Camera* main();
  /// Every camera on a live object.
  static const std::vector<Camera*>& All();

  int PixelWidth() const;
  int PixelHeight() const;
  float Aspect() const;

  /// World to view space: +x right, +y up, +z forward.
  Matrix4 WorldToCameraMatrix() const;
  /// View to GL clip space (depth -1..1).
  Matrix4 ProjectionMatrix() const;

  Vector3 WorldToScreenPoint(const Vector3& world) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  /// Viewport points run 0..1 across the target.
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Ray ScreenPointToRay(const Vector2& screen) const;

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_registered = false;
};

/// Perspective projection for a left-handed view (looking along +z).
Matrix4 PerspectiveLH(float fovYDeg, float aspect, float nearClip, float farClip);
Matrix4 OrthographicLH(float halfHeight, float aspect, float nearClip, float farClip);
/// View matrix of a camera at `position` with `rotation` (inverse of its pose).
Matrix4 ViewMatrixLH(const Vector3& position, const Quaternion& rotation);

}  // namespace zb
