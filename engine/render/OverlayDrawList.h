#pragma once
// 2D triangles for the screen overlay (the UI layer fills one per frame from
// Dear ImGui's draw data). Pixel coordinates with the origin at the top-left.

#include <cstdint>
#include <vector>

namespace zb {

class Texture;

struct OverlayVertex {
  float x, y;     ///< pixels from the top-left
  float u, v;     ///< texture coordinates (v = 0 at the texture's first stored row)
  uint32_t rgba;  ///< 0xAABBGGRR as Dear ImGui packs it
};

struct OverlayCommand {
  const Texture* texture = nullptr;                              ///< null draws untextured (white)
  float clipMinX = 0, clipMinY = 0, clipMaxX = 0, clipMaxY = 0;  ///< pixels, top-left origin
  uint32_t indexOffset = 0;
  uint32_t indexCount = 0;
};

struct OverlayDrawList {
  std::vector<OverlayVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<OverlayCommand> commands;
  void Clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
  }
};

}  // namespace zb
