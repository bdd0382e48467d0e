/*
 * Keeps a renderer's appearance in plain designer fields and assembles a Material from them on
 * request. Writing a material or colour goes back into those fields, while a texture made in code
 * is held separately and wins over the path. Attaching and detaching maintain the list of
 * renderers to draw.
 */
#include "engine/render/MeshRenderer.h"

#include <algorithm>

#include "engine/core/WorldList.h"
#include "engine/render/Texture.h"

namespace zb {
ShadingMode ParseShading(const std::string& s) {
  if (s == "Unlit") return ShadingMode::Unlit;
  if (s == "Transparent") return ShadingMode::Transparent;
  return ShadingMode::Lit;
}

const char* ShadingName(ShadingMode m) {
  switch (m) {
    case ShadingMode::Unlit: return "Unlit";
    case ShadingMode::Transparent: return "Transparent";
    default: return "Lit";
  }
}

MeshRenderer::MeshRenderer() = default;
// Leaves no dangling pointer in the world list; the registered flag makes this harmless after an
// earlier detach.
MeshRenderer::~MeshRenderer() { OnDetach(); }

Material MeshRenderer::GetMaterial(int i) const {
  Material m;
  // With two colours, submesh 5 is clamped to index 1.
  if (!Colors.empty()) m.BaseColor = Colors[static_cast<size_t>(std::clamp(i, 0, static_cast<int>(Colors.size()) - 1))];
  m.Mode = ParseShading(Shading);
  m.CastShadows = CastShadows;
  m.ReceiveShadows = ReceiveShadows;
  if (m_runtimeTexture) {
    m.Texture = m_runtimeTexture;
  } else if (!Texture.empty()) {
    if (m_loadedPath != Texture) {
      // Stored before the load result is known, so a failed path is not retried on each call.
      m_loadedPath = Texture;
      m_loadedTexture = Texture::Load(Texture);  // logs once per path change when missing
    }
    m.Texture = m_loadedTexture;
  }
  return m;
}

void MeshRenderer::SetMaterial(const Material& m, int i) {
  SetColor(m.BaseColor, i);
  Shading = ShadingName(m.Mode);
  CastShadows = m.CastShadows;
  ReceiveShadows = m.ReceiveShadows;
  // A null texture lets the path in `Texture` apply again.
  m_runtimeTexture = m.Texture;
}

void MeshRenderer::SetColor(const Color& c, int i) {
  if (i < 0) return;
  // The gap is filled with the last colour, which those submeshes already showed: setting index 2
  // on {red} gives {red, red, c}.
  if (Colors.size() <= static_cast<size_t>(i))
    Colors.resize(static_cast<size_t>(i) + 1, Colors.empty() ? Color{} : Colors.back());
  Colors[static_cast<size_t>(i)] = c;
}

void MeshRenderer::OnAttach() {
  // A second attach must not list the renderer twice, or it would be drawn twice.
  if (m_registered) return;
  WorldList<MeshRenderer>::Of(*this).push_back(this);
  m_registered = true;
}

void MeshRenderer::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<MeshRenderer>::Of(*this), this);
  m_registered = false;
}

const std::vector<MeshRenderer*>& MeshRenderer::All() { return WorldList<MeshRenderer>::Active(); }

void MeshRenderer::Reflect(FieldVisitor& v) {
  v.Field("Enabled", Enabled);
  v.Field("Colors", Colors);
  v.Field("Shading", Shading);
  v.Field("Texture", Texture);
  v.Field("CastShadows", CastShadows);
  v.Field("ReceiveShadows", ReceiveShadows);
  v.Field("UseLightProbes", UseLightProbes);
}

}  // namespace zb
