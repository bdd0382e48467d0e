/*
 * Holds an RGBA image in memory, four bytes per pixel with the bottom row first, and moves it
 * between render targets, textures and PNG data. Edits touch only the bytes in memory; Apply
 * carries them to the texture.
 */
#include "engine/render/Picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cassert>
#include <cmath>
#include <cstring>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture.h"

namespace zb {
namespace {
// Rounds to the nearest step: 0.5 gives 127.5 and is stored as 128, where a plain cast would give
// 127.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(math::Saturate(v) * 255.0f)); }
}  // namespace

Picture::Picture(int width, int height) : m_width(std::max(1, width)), m_height(std::max(1, height)) {
  assert(width > 0 && height > 0 && "picture size must be positive");
  // All zero bytes, so a new picture is transparent black.
  m_pixels.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0);
}

Picture::~Picture() = default;

Color Picture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {0, 0, 0, 0};
  // Byte offset of the pixel: in a picture 4 wide, (1, 2) starts at (2 * 4 + 1) * 4 = 36.
  const uint8_t* p = &m_pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Picture::SetPixel(int x, int y, const Color& c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint8_t* p = &m_pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 4];
  p[0] = ToByte(c.r);
  p[1] = ToByte(c.g);
  p[2] = ToByte(c.b);
  p[3] = ToByte(c.a);
}

// Copies from the active render target through a temporary block of w x h pixels. Pixels that fall
// outside this picture are skipped one by one, so a partly overlapping destination is allowed.
void Picture::ReadPixels(int x, int y, int w, int h, int destX, int destY) {
  std::vector<uint8_t> block;
  RenderTexture::ReadPixels(RenderTexture::Active(), x, y, w, h, block);
  for (int row = 0; row < h; ++row) {
    int dy = destY + row;
    if (dy < 0 || dy >= m_height) continue;
    for (int col = 0; col < w; ++col) {
      int dx = destX + col;
      if (dx < 0 || dx >= m_width) continue;
      std::memcpy(&m_pixels[(static_cast<size_t>(dy) * static_cast<size_t>(m_width) + static_cast<size_t>(dx)) * 4],
                  &block[(static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 4], 4);
    }
  }
}

// Later calls update the existing texture object, so anyone already holding the pointer gets the
// new pixels.
void Picture::Apply() {
  if (!m_texture)
    m_texture = std::make_shared<zb::Texture>(m_width, m_height, TextureFormat::RGBA8, m_pixels);
  else
    m_texture->SetPixels(m_pixels);
}

std::shared_ptr<zb::Texture> Picture::Texture() {
  // Uploads only the first time; edits made after that need an explicit Apply.
  if (!m_texture) Apply();
  return m_texture;
}

std::vector<uint8_t> Picture::EncodeToPng() const {
  std::vector<uint8_t> out;
  // The encoder may deliver its output in several pieces, so each is appended.
  auto sink = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    auto* b = static_cast<uint8_t*>(data);
    v->insert(v->end(), b, b + size);
  };
  // Rows are stored bottom-up; PNG wants the top row first.
  size_t stride = static_cast<size_t>(m_width) * 4;
  // Starting at the last stored row with a negative stride walks the image top-down. For 3 x 2
  // pixels the stride is 12: bytes from 12 are read first, then those from 0.
  const uint8_t* lastRow = m_pixels.data() + stride * static_cast<size_t>(m_height - 1);
  if (!stbi_write_png_to_func(sink, &out, m_width, m_height, 4, lastRow, -static_cast<int>(stride))) out.clear();
  return out;
}

bool Picture::SavePng(const std::string& path) const {
  // Encoding happens before the file is opened, so a failed encode does not truncate an existing
  // file.
  std::vector<uint8_t> png = EncodeToPng();
  if (png.empty()) {
    Log::Error("Picture: PNG encoding failed for {}", path);
    return false;
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) {
    Log::Error("Picture: cannot write {}", path);
    return false;
  }
  f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!f) {
    Log::Error("Picture: short write to {}", path);
    return false;
  }
  return true;
}

std::unique_ptr<Picture> Picture::DecodePng(const std::vector<uint8_t>& png) {
  // The decoder takes the length as an int.
  if (png.empty() || png.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  int w = 0, h = 0, n = 0;
  // Gives bottom-up rows to match the storage here. The setting is global in stb_image and stays
  // on for later loads.
  stbi_set_flip_vertically_on_load(1);
  // The final 4 forces RGBA output whatever the file holds, which the copy size below depends on.
  unsigned char* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  if (!data) return nullptr;
  auto pic = std::make_unique<Picture>(w, h);
  std::memcpy(pic->Data(), data, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // The decoder allocated this buffer, and the picture now has its own copy.
  stbi_image_free(data);
  return pic;
}

}  // namespace zb
