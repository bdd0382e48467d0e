#pragma once
// A coloured, optionally textured rectangle with rounded corners; FillAmount
// draws part of it (progress bars, radial timers). Panels are Images.
//
//   {"type": "Image", "Color": "#fff6e8", "CornerRadius": 24, "FillAmount": 1}

#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/ui/Widget.h"

namespace zb {

class Texture;

enum class FillMethod { Horizontal = 0, Vertical = 1, Radial = 2 };

class Image final : public Widget {
  ZB_COMPONENT(Image)

 public:
  zb::Color Color{1, 1, 1, 1};
  std::string Texture;        ///< optional image asset ("ui/icon.png")
  float FillAmount = 1.0f;    ///< 0..1 of the rectangle drawn
  int FillMethod = 0;         ///< FillMethod: 0 left to right, 1 bottom to top, 2 radial clockwise
  float CornerRadius = 0;     ///< reference pixels (untextured images only)
  bool RaycastTarget = true;  ///< blocks clicks to what lies beneath

  zb::Color color() const { return Color; }
  void SetColor(const zb::Color& c) { Color = c; }
  /// A texture made in code (a picture) instead of the asset.
  void SetTexture(std::shared_ptr<zb::Texture> t) { m_runtime = std::move(t); }

  bool IsRaycastTarget() const override { return RaycastTarget; }
  void Draw(UiPainter& p, const WidgetState& s) override;
  void Reflect(FieldVisitor& v) override;

 private:
  std::shared_ptr<zb::Texture> m_runtime, m_loaded;
  std::string m_loadedPath;
};

}  // namespace zb
