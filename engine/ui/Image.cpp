/*
 * Draws a rectangle, textured or plain, cut down to its fill amount. A texture set from code wins
 * over the asset path, which is loaded on the first draw that needs it.
 */
#include "engine/ui/Image.h"

#include "engine/render/Texture.h"
#include "engine/ui/UiPainter.h"

namespace zb {

void Image::Draw(UiPainter& p, const WidgetState&) {
  const zb::Texture* tex = m_runtime.get();
  if (!tex && !Texture.empty()) {
    if (m_loadedPath != Texture) {
      // Stored before the load, so a path that fails is not tried again on each draw.
      m_loadedPath = Texture;
      m_loaded = zb::Texture::Load(Texture);
    }
    tex = m_loaded.get();
  }
  UiRect r = ScreenRect();
  float fill = math::Saturate(FillAmount);
  if (fill <= 0) return;
  if (FillMethod == static_cast<int>(zb::FillMethod::Radial)) {
    p.RadialFill(r, Color, fill);
    return;
  }
  float u1 = 1, v1 = 1;
  if (FillMethod == static_cast<int>(zb::FillMethod::Vertical)) {
    r.h *= fill;
    v1 = fill;
  } else {
    r.w *= fill;
    // Texture coordinates shrink with the rectangle, so the picture is cropped, not squeezed: at
    // 0.25 a 200 pixel image shows its left quarter in 50 pixels.
    u1 = fill;
  }
  if (tex)
    p.Image(r, tex, Color, 0, 0, u1, v1);
  else if (fill < 1 && CornerRadius > 0) {
    // Keep the bar's rounded ends while it fills: clip a full-size shape.
    p.PushClip(r);
    p.RoundedRect(ScreenRect(), Color, CornerRadius * p.scale);
    p.PopClip();
  } else {
    p.RoundedRect(r, Color, CornerRadius * p.scale);
  }
}

void Image::Reflect(FieldVisitor& v) {
  v.Field("Color", Color);
  v.Field("Texture", Texture);
  v.Field("FillAmount", FillAmount);
  v.Field("FillMethod", FillMethod);
  v.Field("CornerRadius", CornerRadius);
  v.Field("RaycastTarget", RaycastTarget);
}

}  // namespace zb
