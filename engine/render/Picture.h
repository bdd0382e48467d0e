#pragma once
// A picture in CPU memory: RGBA8, row 0 at the bottom (as read from GL).
// Encoding to PNG flips the rows so the file is upright.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

class Texture;

class Picture {
 public:
  Picture(int width, int height);
  ~Picture();

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  /// Pixel (x, y), y counted from the bottom; transparent black outside.
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& c);
  uint8_t* Data() { return m_pixels.data(); }
  const uint8_t* Data() const { return m_pixels.data(); }

  /// Copies the `w` x `h` block at (x, y) of the active render texture (the
  /// screen when none is active) to (destX, destY) of this picture.
  void ReadPixels(int x, int y, int w, int h, int destX = 0, int destY = 0);
  /// Makes the pixels visible to drawing through Texture() (uploads later).
  void Apply();
  /// The GPU texture of this picture as of the last Apply().
  std::shared_ptr<zb::Texture> Texture();

  /// PNG bytes, top row first as viewers expect. Empty on failure.
  std::vector<uint8_t> EncodeToPng() const;
  /// Writes EncodeToPng() to `path`; false with one log line on failure.
  bool SavePng(const std::string& path) const;
  /// Decodes PNG bytes into a picture (row 0 at the bottom); null when invalid.
  static std::unique_ptr<Picture> DecodePng(const std::vector<uint8_t>& png);

 private:
  int m_width, m_height;
  std::vector<uint8_t> m_pixels;
  std::shared_ptr<zb::Texture> m_texture;
};

}  // namespace zb
