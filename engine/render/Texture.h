#pragma once
// An image on the GPU (RGBA8, or one channel for glyph atlases), with the
// CPU pixels kept for re-uploads. Rows run bottom to top as GL expects.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zb {

enum class TextureFormat { RGBA8, R8 };

class Texture {
 public:
  Texture(int width, int height, TextureFormat format, std::vector<uint8_t> pixels, bool linearFilter = true);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  /// Loads a PNG/JPEG/TGA asset ("textures/wood.png" inside the assets
  /// folder), cached by name. Null with one log line when the name is unsafe
  /// or the file cannot be read.
  static std::shared_ptr<Texture> Load(const std::string& path);
  /// A 1x1 white texture.
  static std::shared_ptr<Texture> White();

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  TextureFormat Format() const { return m_format; }
  bool LinearFilter() const { return m_linear; }
  const std::vector<uint8_t>& Pixels() const { return m_pixels; }
  /// Replaces the pixels (same size and format); uploaded on the next draw.
  void SetPixels(std::vector<uint8_t> pixels);
  uint64_t Version() const { return m_version; }

  /// GPU name, owned by the GL backend.
  struct Gpu {
    uint32_t id = 0;
    uint64_t version = 0;
  };
  Gpu& GpuHandles() const { return m_gpu; }

 private:
  int m_width, m_height;
  TextureFormat m_format;
  bool m_linear;
  std::vector<uint8_t> m_pixels;
  uint64_t m_version = 1;
  mutable Gpu m_gpu;
};

}  // namespace zb
