/*
 * Wraps a private Dear ImGui context and turns each frame into vertices, indices and commands for
 * the overlay. Construction bakes the fonts into a texture; after that each frame goes BeginFrame,
 * painting through Painter, then EndFrame. Widgets paint into the background list and the
 * registered drawers into the foreground list, which ImGui puts on top. Widget code uses y up and
 * ImGui uses y down, so the frame height is kept for the painter to convert with.
 */
#include "engine/ui/UiBackend.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "engine/render/OverlayDrawList.h"
#include "engine/render/Texture.h"

namespace zb {
namespace {
int g_nextForegroundId = 1;  // ids only: unique across backends

ImU32 Rgba(const Color& c) {
  // Only alpha is clamped here; ImGui's conversion saturates the channels when it packs them to
  // bytes.
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, std::clamp(c.a, 0.0f, 1.0f)));
}
ImVec2 V(Vector2 v) { return ImVec2(v.x, v.y); }
}  // namespace

void ShapePainter::Disc(Vector2 centre, float radius, const Color& color, int segments) {
  m_list->AddCircleFilled(V(centre), radius, Rgba(color), segments);
}

void ShapePainter::Ring(Vector2 centre, float radius, const Color& color, int segments, float thickness) {
  m_list->AddCircle(V(centre), radius, Rgba(color), segments, thickness);
}

void ShapePainter::Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& color) {
  m_list->AddTriangleFilled(V(a), V(b), V(c), Rgba(color));
}

void ShapePainter::Arc(Vector2 centre, float radius, float fromRad, float toRad, int segments, const Color& color,
                       float thickness) {
  // PathArcTo only collects points; PathStroke draws them as an open line and clears the path for
  // the next shape.
  m_list->PathArcTo(V(centre), radius, fromRad, toRad, segments);
  m_list->PathStroke(Rgba(color), 0, thickness);
}

int UiBackend::AddForeground(ForegroundDrawer drawer) {
  int id = g_nextForegroundId++;
  m_foreground.emplace(id, std::move(drawer));
  return id;
}

UiBackend::UiBackend(GlyphAtlas& glyphs) : m_glyphs(glyphs) {
  IMGUI_CHECKVERSION();
  m_context = ImGui::CreateContext();
  // CreateContext makes the new context current only if none was, so it is selected explicitly.
  ImGui::SetCurrentContext(m_context);
  ImGuiIO& io = ImGui::GetIO();
  // Null file names stop ImGui from writing its settings and log files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Fonts must be added before the atlas pixels are requested below, since that request builds the
  // atlas.
  UiPainter::BuildFonts(m_glyphs);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  // The pixels belong to the atlas, so they are copied before ClearTexData frees them.
  m_fontTexture = std::make_shared<Texture>(
      w, h, TextureFormat::R8, std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h)));
  // The texture's address serves as ImGui's texture id, and EndFrame casts it back. m_fontTexture
  // keeps it alive.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(m_fontTexture.get()));
  io.Fonts->ClearTexData();
}

UiBackend::~UiBackend() { ImGui::DestroyContext(m_context); }

void UiBackend::BeginFrame(int width, int height, float dt, Vector2 pointer, bool pointerDown) {
  m_height = height;
  ImGui::SetCurrentContext(m_context);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(std::max(1, width)), static_cast<float>(std::max(1, height)));
  io.DeltaTime = dt;
  // Flips y: at height 720, a pointer at y 20 becomes 700.
  io.MousePos = ImVec2(pointer.x, static_cast<float>(height) - pointer.y);
  io.MouseDown[0] = pointerDown;
  ImGui::NewFrame();
}

UiPainter UiBackend::Painter() const {
  return UiPainter(ImGui::GetBackgroundDrawList(), static_cast<float>(m_height), m_glyphs);
}

void UiBackend::EndFrame(OverlayDrawList* out) {
  if (!m_foreground.empty()) {
    ShapePainter shapes(ImGui::GetForegroundDrawList());
    // Because the copy is iterated, a drawer removed during this loop may still run once more, and
    // one added waits for the next frame.
    auto drawers = m_foreground;  // a drawer may remove itself
    for (auto& [id, draw] : drawers) draw(shapes);
  }
  ImGui::Render();
  ImDrawData* dd = ImGui::GetDrawData();
  m_drawnVertices = dd->TotalVtxCount;
  // Without an output the frame is still rendered above, which closes it and updates the vertex
  // count.
  if (!out) return;
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* cl = dd->CmdLists[n];
    // Each list numbers its vertices from zero, so indices are shifted by what is already in the
    // output: with 100 vertices there, index 5 becomes 105 when VtxOffset is 0.
    uint32_t base = static_cast<uint32_t>(out->vertices.size());
    for (const ImDrawVert& v : cl->VtxBuffer) out->vertices.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
    for (const ImDrawCmd& cmd : cl->CmdBuffer) {
      // Commands with a callback carry no triangles to copy.
      if (cmd.UserCallback) continue;
      OverlayCommand oc;
      oc.texture = reinterpret_cast<const Texture*>(cmd.GetTexID());
      oc.clipMinX = cmd.ClipRect.x;
      oc.clipMinY = cmd.ClipRect.y;
      oc.clipMaxX = cmd.ClipRect.z;
      oc.clipMaxY = cmd.ClipRect.w;
      // Taken before this command's indices are appended, so it marks where they start.
      oc.indexOffset = static_cast<uint32_t>(out->indices.size());
      oc.indexCount = cmd.ElemCount;
      for (unsigned i = 0; i < cmd.ElemCount; ++i)
        out->indices.push_back(base + cmd.VtxOffset +
                               static_cast<uint32_t>(cl->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)]));
      out->commands.push_back(oc);
    }
  }
}

}  // namespace zb
