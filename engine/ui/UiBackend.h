#pragma once
// The UI's drawing backend over Dear ImGui: the context and its font atlas
// texture, one frame at a time to paint into through UiPainter, and the
// finished frame as the renderer's overlay draw list. UiSystem draws through
// this; it never includes ImGui itself.

#include <functional>
#include <map>
#include <memory>

#include "engine/core/Math.h"
#include "engine/ui/UiPainter.h"

struct ImGuiContext;
struct ImDrawList;

namespace zb {

struct OverlayDrawList;
class GlyphAtlas;
class Texture;

/// Shapes drawn over the whole UI (the touch controls), in pixels from the
/// top-left corner. Alphas are clamped to 0..1.
class ShapePainter {
 public:
  void Disc(Vector2 centre, float radius, const Color& color, int segments);
  void Ring(Vector2 centre, float radius, const Color& color, int segments, float thickness);
  void Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& color);
  /// From `fromRad` to `toRad` (radians, clockwise on screen from +x).
  void Arc(Vector2 centre, float radius, float fromRad, float toRad, int segments, const Color& color, float thickness);

 private:
  friend class UiBackend;
  explicit ShapePainter(ImDrawList* list) : m_list(list) {}
  ImDrawList* m_list;
};

class UiBackend {
 public:
  using ForegroundDrawer = std::function<void(ShapePainter&)>;

  /// Screen text rasters into `glyphs`, which outlives the backend.
  explicit UiBackend(GlyphAtlas& glyphs);
  ~UiBackend();
  UiBackend(const UiBackend&) = delete;
  UiBackend& operator=(const UiBackend&) = delete;

  /// Opens a frame of `width` x `height` pixels (at least 1 x 1) that lasted
  /// `dt` seconds, with the pointer at `pointer` (pixels, y up).
  void BeginFrame(int width, int height, float dt, Vector2 pointer, bool pointerDown);
  /// Paints into the open frame.
  UiPainter Painter() const;
  /// Closes the frame (after the foreground drawers ran); with `out`, fills
  /// it with the frame's triangles.
  void EndFrame(OverlayDrawList* out);
  /// Vertices the last closed frame produced.
  int DrawnVertices() const { return m_drawnVertices; }

  /// Runs `drawer` at the end of every frame, over everything else. The id
  /// is unique in the process, so a stale one never removes another's.
  int AddForeground(ForegroundDrawer drawer);
  void RemoveForeground(int id) { m_foreground.erase(id); }
  bool HasForeground(int id) const { return m_foreground.count(id) != 0; }

 private:
  ImGuiContext* m_context = nullptr;
  std::shared_ptr<Texture> m_fontTexture;
  GlyphAtlas& m_glyphs;
  int m_height = 0;
  int m_drawnVertices = 0;
  std::map<int, ForegroundDrawer> m_foreground;
};

}  // namespace zb
