/*
 * Keeps an image's pixels in CPU memory, with a version that SetPixels raises so that a GPU copy
 * carrying an older number can be told apart. Load decodes a file to RGBA and shares it by name
 * through weak references, so a texture lives only as long as somebody holds it.
 */
#include "engine/render/Texture.h"

#include <stb_image.h>

#include <cassert>
#include <map>

#include "engine/core/Log.h"
#include "engine/render/AssetPath.h"
#include "engine/render/GlBackend.h"

namespace zb {

Texture::Texture(int width, int height, TextureFormat format, std::vector<uint8_t> pixels, bool linearFilter)
    : m_width(width), m_height(height), m_format(format), m_linear(linearFilter), m_pixels(std::move(pixels)) {
  size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * (format == TextureFormat::RGBA8 ? 4 : 1);
  assert(width > 0 && height > 0 && "texture size must be positive");
  // Fits the buffer to the size and format: missing bytes become 255, surplus ones are cut.
  m_pixels.resize(need, 255);
}

Texture::~Texture() { GlBackend::ReleaseTexture(m_gpu); }

void Texture::SetPixels(std::vector<uint8_t> pixels) {
  assert(pixels.size() == m_pixels.size() && "SetPixels keeps the size and format");
  m_pixels = std::move(pixels);
  ++m_version;
}

std::shared_ptr<Texture> Texture::White() {
  static std::shared_ptr<Texture> white =
      std::make_shared<Texture>(1, 1, TextureFormat::RGBA8, std::vector<uint8_t>{255, 255, 255, 255});
  return white;
}

std::shared_ptr<Texture> Texture::Load(const std::string& path) {
  static std::map<std::string, std::weak_ptr<Texture>> cache;
  // An expired entry falls through to a fresh load, which overwrites it.
  if (auto it = cache.find(path); it != cache.end())
    if (auto t = it->second.lock()) return t;
  std::string file = ResolveAssetPath(path);
  if (file.empty()) {
    Log::Error("Texture: no asset \"{}\" (missing, or a name outside the assets folder)", path);
    return nullptr;
  }
  int w = 0, h = 0, n = 0;
  stbi_set_flip_vertically_on_load(1);  // GL rows run bottom to top
  // The 4 forces four channels whatever the file holds, which the byte count below relies on.
  unsigned char* data = stbi_load(file.c_str(), &w, &h, &n, 4);
  if (!data) {
    Log::Error("Texture: cannot decode {}: {}", file, stbi_failure_reason() ? stbi_failure_reason() : "?");
    return nullptr;
  }
  std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(data);
  auto t = std::make_shared<Texture>(w, h, TextureFormat::RGBA8, std::move(px));
  // Only successes are stored, so a failed name is tried again on the next call.
  cache[path] = t;
  return t;
}

}  // namespace zb
