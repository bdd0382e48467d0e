#pragma once
// Draws the object's MeshFilter with one material per submesh.
//
//   {"type": "MeshRenderer", "Colors": [[0.9, 0.5, 0.3, 1]], "Shading": "Lit"}

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/render/Material.h"

namespace zb {

class MeshRenderer final : public Component {
  ZB_COMPONENT(MeshRenderer)

 public:
  MeshRenderer();
  ~MeshRenderer() override;
  bool Enabled = true;                 ///< hidden while false (destructibles toggle this)
  std::vector<Color> Colors{Color{}};  ///< base colour per submesh (the last one repeats)
  std::string Shading = "Lit";         ///< "Lit", "Unlit" or "Transparent"
  std::string Texture;                 ///< optional image file (assets/...), multiplied with the colour
  bool CastShadows = true;
  bool ReceiveShadows = true;
  bool UseLightProbes = true;  ///< kept as data; the renderer has one ambient for all

  bool enabled() const { return Enabled; }
  void SetEnabled(bool e) { Enabled = e; }

  /// Material of submesh i (built from the fields above).
  Material GetMaterial(int i = 0) const;
  /// Writes a material back into the fields for submesh i.
  void SetMaterial(const Material& m, int i = 0);
  void SetColor(const Color& c, int i = 0);
  /// A texture made in code (a picture, a render texture copy); overrides `Texture`.
  void SetTexture(std::shared_ptr<zb::Texture> t) { m_runtimeTexture = std::move(t); }

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

  /// Every renderer attached to a live object (the renderer's draw list).
  static const std::vector<MeshRenderer*>& All();

 private:
  std::shared_ptr<zb::Texture> m_runtimeTexture;
  mutable std::shared_ptr<zb::Texture> m_loadedTexture;
  mutable std::string m_loadedPath;
  bool m_registered = false;
};

/// "Lit" / "Unlit" / "Transparent"; anything else reads as Lit.
ShadingMode ParseShading(const std::string& s);
const char* ShadingName(ShadingMode m);

}  // namespace zb
