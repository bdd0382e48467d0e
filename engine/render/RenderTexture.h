#pragma once
// An off-screen target: RGBA8 colour with a 24-bit depth buffer. Cameras draw
// into one when it is their target; pictures read from the active one. With
// the null backend the colour lives in a CPU buffer that clears fill.

#include <cstdint>
#include <vector>

namespace zb {

class RenderTexture {
 public:
  RenderTexture(int width, int height, int depthBits = 24);
  ~RenderTexture();
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  /// A pooled texture of that size; give it back with ReleaseTemporary.
  static RenderTexture* GetTemporary(int width, int height, int depthBits = 24);
  static void ReleaseTemporary(RenderTexture* rt);
  /// Temporaries handed out and not yet released (leak checks in tests).
  static int TemporaryCount();
  /// Frees the pooled, unused temporaries (the renderer does at shutdown).
  static void ClearPool();

  /// The target pictures read from; null means the screen.
  static RenderTexture* Active();
  static void SetActive(RenderTexture* rt);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int DepthBits() const { return m_depthBits; }

  /// Colour in CPU memory for the null backend: RGBA8, bottom row first.
  std::vector<uint8_t>& CpuPixels() { return m_cpu; }
  const std::vector<uint8_t>& CpuPixels() const { return m_cpu; }

  /// Reads RGBA8 pixels (bottom row first) from `rt` (null: the screen's
  /// back buffer) into `out`, `w` x `h` from (x, y). Areas outside read as 0.
  static void ReadPixels(RenderTexture* rt, int x, int y, int w, int h, std::vector<uint8_t>& out);

  /// GPU objects, owned by the GL backend.
  struct Gpu {
    uint32_t fbo = 0, color = 0, depth = 0;
  };
  Gpu& GpuHandles() { return m_gpu; }

 private:
  int m_width, m_height, m_depthBits;
  std::vector<uint8_t> m_cpu;
  Gpu m_gpu;
};

}  // namespace zb
