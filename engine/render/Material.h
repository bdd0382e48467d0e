#pragma once
// How a surface is shaded. Materials are small values: renderers keep one
// per submesh, the immediate draw queue takes one per call.

#include <memory>

#include "engine/core/Math.h"
#include "engine/render/Texture.h"

namespace zb {

enum class ShadingMode {
  Lit = 0,          ///< sun, shadows, ambient and fog
  Unlit = 1,        ///< flat colour (fog still applies)
  Transparent = 2,  ///< lit, alpha blended, drawn after opaque geometry far to near
};

struct Material {
  Color BaseColor{1, 1, 1, 1};           ///< multiplied with vertex colours and the texture
  std::shared_ptr<zb::Texture> Texture;  ///< optional
  ShadingMode Mode = ShadingMode::Lit;
  bool DoubleSided = false;
  bool CastShadows = true;
  bool ReceiveShadows = true;
  /// The texture's red channel is coverage (glyph atlases): unlit, blended.
  bool AlphaFromRed = false;
};

}  // namespace zb
