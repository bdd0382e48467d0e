/*
 * Builds the quad mesh that shows a string in the world, in the object's local units. GetMesh
 * forms a key from the text fields and the glyph atlas version, and calls Rebuild only when that
 * key differs from the last build's; BlockSize asks GetMesh first, so size and mesh come from one
 * layout. Rebuild splits the text into styled runs, puts each line into visual order, shapes the
 * pieces at a fixed raster size and collects quads per line, then places the lines by alignment
 * and anchor. Attached objects also enter themselves in a WorldList, which All reads.
 */
#include "engine/render/TextMesh.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/WorldList.h"
#include "engine/render/FontChain.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/RichText.h"
#include "engine/render/Texture.h"
#include "engine/text/TextShaper.h"

namespace zb {
namespace {

// One glyph in raster pixels, relative to its line's left edge and baseline, y up. (u0, v0)
// belongs to the corner (x0, y0), the bottom left.
struct Quad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
  Color color;
};
}  // namespace

// Detaching here keeps a dead pointer out of the list when the object goes while still attached;
// after an earlier detach the flag makes it a no-op.
TextMesh::~TextMesh() { OnDetach(); }

void TextMesh::OnAttach() {
  if (m_registered) return;
  WorldList<TextMesh>::Of(*this).push_back(this);
  m_registered = true;
}

void TextMesh::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<TextMesh>::Of(*this), this);
  m_registered = false;
}

const std::vector<TextMesh*>& TextMesh::All() { return WorldList<TextMesh>::Active(); }

Material TextMesh::GetMaterial() const {
  Material m;
  m.Mode = ShadingMode::Unlit;
  m.AlphaFromRed = true;
  m.DoubleSided = true;
  m.CastShadows = false;
  m.ReceiveShadows = false;
  m.Texture = GlyphAtlases::Current().InWorld.SharedTexture();
  return m;
}

namespace {
/// Glyphs are shaped and rastered at this size; quads scale from it.
constexpr float kRasterPx = 64;
}  // namespace

const std::shared_ptr<Mesh>& TextMesh::GetMesh() {
  // Has to run before the key is formed, so that a version change it causes already shows in the
  // key.
  GlyphAtlases::Current().InWorld.FollowFonts();
  // A new field that alters the geometry must join this key, or editing it leaves the old mesh in
  // place.
  std::string key =
      fmt::format("{}|{}|{},{},{},{}|{}|{}|{}|{}|{}|{},{},{},{}|{}", Text, CharacterSize, Color.r, Color.g, Color.b,
                  Color.a, Alignment, Anchor, LineSpacing, RichText, Outline, OutlineColor.r, OutlineColor.g,
                  OutlineColor.b, OutlineColor.a, GlyphAtlases::Current().InWorld.Version());
  if (key != m_builtKey) {
    const uint64_t version = GlyphAtlases::Current().InWorld.Version();
    Rebuild();
    // An atlas that started over while this text was built moved some of its
    // glyphs: build again next frame.
    m_builtKey = GlyphAtlases::Current().InWorld.Version() == version ? std::move(key) : std::string();
  }
  return m_mesh;
}

Vector2 TextMesh::BlockSize() {
  GetMesh();
  return m_blockSize;
}

void TextMesh::Rebuild() {
  // Cleared up front, so the early return for empty text or a missing font chain leaves a null
  // mesh, a zero size and no glyphs.
  m_mesh.reset();
  m_blockSize = {};
  m_glyphs.clear();
  if (Text.empty() || !EnsureFontChain()) return;
  GlyphAtlas& atlas = GlyphAtlases::Current().InWorld;
  std::vector<TextRun> runs = RichText ? ParseRichText(Text, Color) : std::vector<TextRun>{{Text, Color}};

  // The whole text with the run of every code point, so bidi sees each line whole.
  std::u32string all;
  // Runs parallel to the joined text: sized by converted code points, not UTF-8 bytes, so entry i
  // names the run of character i.
  std::vector<size_t> runOf;
  for (size_t r = 0; r < runs.size(); ++r) {
    std::u32string t = TextShaper::Drawable(runs[r].text);
    all += t;
    runOf.insert(runOf.end(), t.size(), r);
  }

  // Lay out in raster pixels, y up, the first baseline at 0.
  const float ascent = TextShaper::Ascent(kRasterPx, false), descent = ascent - kRasterPx;
  // The floor keeps lines from collapsing or running upwards: spacing 1 steps 64 pixels, spacing 0
  // still steps 6.4.
  const float lineStep = kRasterPx * std::max(0.1f, LineSpacing);
  std::vector<std::vector<Quad>> lines;
  std::vector<float> widths;
  std::vector<bool> rtlLines;
  // The `<=` gives at least one line even for no characters, which the max_element over widths
  // needs, and an empty last line after a trailing newline: "ab\n" yields lines of 2 and 0
  // characters.
  for (size_t start = 0; start <= all.size();) {
    size_t end = std::min(all.find(U'\n', start), all.size());
    std::u32string_view line(all.data() + start, end - start);
    bool rtl = false;
    std::vector<uint8_t> levels = TextShaper::BidiLevels(line, false, &rtl);
    // Pieces of one run and one direction, put into visual order.
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<uint8_t> spanLevels;
    for (size_t i = 0; i < line.size(); ++i) {
      if (spans.empty() || levels[i] != spanLevels.back() || runOf[start + i] != runOf[start + spans.back().first])
        spans.push_back({i, i + 1}), spanLevels.push_back(levels[i]);
      else
        spans.back().second = i + 1;
    }
    lines.emplace_back();
    float penX = 0;
    for (int k : TextShaper::VisualOrder(spanLevels)) {
      auto [b, e] = spans[static_cast<size_t>(k)];
      const TextRun& run = runs[runOf[start + b]];
      // An absolute run size wins over the relative one: size 32 gives 32 / 64 = 0.5.
      const float scale = run.size > 0 ? run.size / kRasterPx : run.sizeScale;
      ShapedRun shaped =
          TextShaper::Shape(line.substr(b, e - b), kRasterPx, run.bold, spanLevels[static_cast<size_t>(k)] & 1);
      for (const ShapedGlyph& g : shaped.glyphs) {
        m_glyphs.push_back(g);
        const GlyphAtlas::Entry& en = atlas.Find(g.font, g.glyph, kRasterPx);
        // Blanks have nothing to draw, yet their advance is not lost: it is already in the later
        // glyphs' x and in the run's width.
        if (en.width == 0) continue;
        const float x0 = penX + (g.x + static_cast<float>(en.left)) * scale;
        const float y1 = (g.y + static_cast<float>(en.top)) * scale;
        // The raster's top row is v0; the quad's bottom edge samples v1.
        lines.back().push_back({x0, y1 - static_cast<float>(en.height) * scale,
                                x0 + static_cast<float>(en.width) * scale, y1, en.u0, en.v1, en.u1, en.v0, run.color});
      }
      penX += shaped.width * scale;
    }
    widths.push_back(penX);
    rtlLines.push_back(rtl);
    start = end + 1;
  }
  float blockW = *std::max_element(widths.begin(), widths.end());
  // Ascent minus descent is 64 by construction, so two lines at spacing 1 are 64 + 64 = 128 pixels
  // high.
  float blockH = lineStep * static_cast<float>(lines.size() - 1) + ascent - descent;
  float unit = CharacterSize / kRasterPx;  // raster pixels -> units

  // Anchors count row by row, three to a row: 5 is column 2, row 1, the middle right. Values
  // outside 0 to 8 take the nearest end.
  int col = std::clamp(Anchor, 0, 8) % 3, row = std::clamp(Anchor, 0, 8) / 3;
  // Block origin: top-left corner relative to the anchor point.
  float left = col == 0 ? 0 : col == 1 ? -blockW * 0.5f : -blockW;
  float top = row == 0 ? 0 : row == 1 ? blockH * 0.5f : blockH;

  MeshData d;
  // Outline copies first (slightly behind, +z is away from the reader), then the face.
  const float o = std::max(0.0f, Outline) * kRasterPx;
  const int passes = o > 0 && OutlineColor.a > 0 ? 9 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool face = pass == passes - 1;
    const float ox = face ? 0 : o * static_cast<float>((pass % 3) - 1),
                oy = face ? 0 : o * static_cast<float>((pass / 3) - 1);
    if (!face && pass == 4) continue;  // the centre copy adds nothing
    const float z = face ? 0.0f : CharacterSize * 0.004f;
    for (size_t l = 0; l < lines.size(); ++l) {
      // A right-to-left line mirrors the alignment, as screen labels do.
      int align = Alignment;
      if (rtlLines[l] && align != static_cast<int>(TextAlignment::Center))
        align = align == static_cast<int>(TextAlignment::Right) ? static_cast<int>(TextAlignment::Left)
                                                                : static_cast<int>(TextAlignment::Right);
      // In a block 200 wide, a centred line of 120 starts 40 pixels in from the left edge.
      float lineX = left;
      if (align == static_cast<int>(TextAlignment::Center))
        lineX += (blockW - widths[l]) * 0.5f;
      else if (align == static_cast<int>(TextAlignment::Right))
        lineX += blockW - widths[l];
      float baseline = top - ascent - lineStep * static_cast<float>(l);
      for (const Quad& q : lines[l]) {
        // Taken before the four corners are appended, so it is the index of this quad's first
        // vertex.
        uint32_t base = static_cast<uint32_t>(d.positions.size());
        float x0 = (lineX + q.x0 + ox) * unit, x1 = (lineX + q.x1 + ox) * unit;
        float y0 = (baseline + q.y0 + oy) * unit, y1 = (baseline + q.y1 + oy) * unit;
        Vector3 p0{x0, y0, z}, p1{x1, y0, z}, p2{x1, y1, z}, p3{x0, y1, z};
        d.positions.insert(d.positions.end(), {p0, p1, p2, p3});
        // Facing the reader, who looks along +z: the normal points back at them.
        d.normals.insert(d.normals.end(), 4, Vector3{0, 0, -1});
        d.uvs.insert(d.uvs.end(), {Vector2{q.u0, q.v0}, Vector2{q.u1, q.v0}, Vector2{q.u1, q.v1}, Vector2{q.u0, q.v1}});
        d.colors.insert(d.colors.end(), 4, face ? q.color : OutlineColor);
        // Both triangles run counter-clockwise as seen from -z, in agreement with the normal.
        d.indices.insert(d.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
      }
    }
  }
  // Set even when no quad was made, as for text of spaces only; the outline's extra width is not
  // counted.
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
