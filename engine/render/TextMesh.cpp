#include "engine/render/TextMesh.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/render/FontAtlas.h"
#include "engine/render/RichText.h"
#include "engine/render/Texture.h"

namespace zb {
namespace {
std::vector<TextMesh*>& Registry() {
  static std::vector<TextMesh*> r;
  return r;
}

struct Quad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
  Color color;
};
}  // namespace

TextMesh::~TextMesh() { OnDetach(); }

void TextMesh::OnAttach() {
  if (m_registered) return;
  Registry().push_back(this);
  m_registered = true;
}

void TextMesh::OnDetach() {
  if (!m_registered) return;
  std::erase(Registry(), this);
  m_registered = false;
}

const std::vector<TextMesh*>& TextMesh::All() { return Registry(); }

Material TextMesh::GetMaterial() const {
  Material m;
  m.Mode = ShadingMode::Unlit;
  m.AlphaFromRed = true;
  m.DoubleSided = true;
  m.CastShadows = false;
  m.ReceiveShadows = false;
  m.Texture = FontAtlas::Default().GetTexture();
  return m;
}

const std::shared_ptr<Mesh>& TextMesh::GetMesh() {
  std::string key = fmt::format("{}|{}|{},{},{},{}|{}|{}|{}|{}|{}|{},{},{},{}", Text, CharacterSize, Color.r, Color.g,
                                Color.b, Color.a, Alignment, Anchor, LineSpacing, RichText, Outline, OutlineColor.r,
                                OutlineColor.g, OutlineColor.b, OutlineColor.a);
  if (key != m_builtKey) {
    m_builtKey = key;
    Rebuild();
  }
  return m_mesh;
}

Vector2 TextMesh::BlockSize() {
  GetMesh();
  return m_blockSize;
}

void TextMesh::Rebuild() {
  m_mesh.reset();
  m_blockSize = {};
  FontAtlas& font = FontAtlas::Default();
  if (!font.Valid() || Text.empty()) return;
  std::vector<TextRun> runs = RichText ? ParseRichText(Text, Color) : std::vector<TextRun>{{Text, Color}};

  // Lay out in font pixels, y up, the first baseline at 0.
  float lineStep = font.LineHeight() * std::max(0.1f, LineSpacing);
  std::vector<std::vector<Quad>> lines(1);
  std::vector<float> widths(1, 0.0f);
  float penX = 0;
  for (const TextRun& run : runs) {
    float scale = run.size > 0 ? run.size / font.PixelHeight() : run.sizeScale;
    for (size_t i = 0; i < run.text.size();) {
      uint32_t cp = NextCodepoint(run.text, i);
      if (cp == '\n') {
        lines.emplace_back();
        widths.push_back(0);
        penX = 0;
        continue;
      }
      const FontAtlas::Glyph* g = font.Find(cp);
      if (!g) continue;
      if (cp != ' ')
        lines.back().push_back({penX + g->x0 * scale, g->y0 * scale, penX + g->x1 * scale, g->y1 * scale, g->u0, g->v0,
                                g->u1, g->v1, run.color});
      penX += g->advance * scale;
      widths.back() = penX;
    }
  }
  float blockW = *std::max_element(widths.begin(), widths.end());
  float blockH = lineStep * static_cast<float>(lines.size() - 1) + font.Ascent() - font.Descent();
  float unit = CharacterSize / std::max(1.0f, font.LineHeight());  // font pixels -> units

  int col = std::clamp(Anchor, 0, 8) % 3, row = std::clamp(Anchor, 0, 8) / 3;
  // Block origin: top-left corner relative to the anchor point.
  float left = col == 0 ? 0 : col == 1 ? -blockW * 0.5f : -blockW;
  float top = row == 0 ? 0 : row == 1 ? blockH * 0.5f : blockH;

  MeshData d;
  // Outline copies first (slightly behind, +z is away from the reader), then the face.
  const float o = std::max(0.0f, Outline) * font.LineHeight();
  const int passes = o > 0 && OutlineColor.a > 0 ? 9 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool face = pass == passes - 1;
    const float ox = face ? 0 : o * static_cast<float>((pass % 3) - 1),
                oy = face ? 0 : o * static_cast<float>((pass / 3) - 1);
    if (!face && pass == 4) continue;  // the centre copy adds nothing
    const float z = face ? 0.0f : CharacterSize * 0.004f;
    for (size_t l = 0; l < lines.size(); ++l) {
      float lineX = left;
      if (Alignment == static_cast<int>(TextAlignment::Center))
        lineX += (blockW - widths[l]) * 0.5f;
      else if (Alignment == static_cast<int>(TextAlignment::Right))
        lineX += blockW - widths[l];
      float baseline = top - font.Ascent() - lineStep * static_cast<float>(l);
      for (const Quad& q : lines[l]) {
        uint32_t base = static_cast<uint32_t>(d.positions.size());
        float x0 = (lineX + q.x0 + ox) * unit, x1 = (lineX + q.x1 + ox) * unit;
        float y0 = (baseline + q.y0 + oy) * unit, y1 = (baseline + q.y1 + oy) * unit;
        Vector3 p0{x0, y0, z}, p1{x1, y0, z}, p2{x1, y1, z}, p3{x0, y1, z};
        d.positions.insert(d.positions.end(), {p0, p1, p2, p3});
        // Facing the reader, who looks along +z: the normal points back at them.
        d.normals.insert(d.normals.end(), 4, Vector3{0, 0, -1});
        d.uvs.insert(d.uvs.end(), {Vector2{q.u0, q.v0}, Vector2{q.u1, q.v0}, Vector2{q.u1, q.v1}, Vector2{q.u0, q.v1}});
        d.colors.insert(d.colors.end(), 4, face ? q.color : OutlineColor);
        d.indices.insert(d.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
      }
    }
  }
  m_blockSize = {blockW * unit, blockH * unit};
  if (!d.positions.empty()) m_mesh = std::make_shared<Mesh>(std::move(d), "TextMesh");
}

void TextMesh::Reflect(FieldVisitor& v) {
  v.Field("Enabled", Enabled);
  v.Field("Text", Text);
  v.Field("CharacterSize", CharacterSize);
  v.Field("Color", Color);
  v.Field("Alignment", Alignment);
  v.Field("Anchor", Anchor);
  v.Field("LineSpacing", LineSpacing);
  v.Field("RichText", RichText);
  v.Field("Outline", Outline);
  v.Field("OutlineColor", OutlineColor);
}

}  // namespace zb
