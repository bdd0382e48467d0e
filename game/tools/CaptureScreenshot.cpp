/*
 * Renders a camera into a temporary texture and saves the picture as a PNG with transparency. Both
 * captures check the request, redirect the camera through CaptureTarget, render and pass the
 * picture to WritePng, whose result they return. The two-pass variant renders over black and over
 * white and computes the transparency from the difference, while the simple one renders once over
 * a clear background. The path helpers turn a tick count into a dated file name.
 */
#include "game/tools/CaptureScreenshot.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/Clock.h"
#include "engine/render/Camera.h"
#include "engine/render/Picture.h"
#include "engine/render/RenderTexture.h"

namespace zb::game {
namespace {

/// The common beginning and end of both captures. The constructor points the
/// camera at a temporary texture; the destructor puts the camera's target
/// and clear mode and the active texture back and releases the temporary,
/// on every path out of a capture. The background colour stays as the
/// capture left it.
class CaptureTarget {
 public:
  CaptureTarget(Camera& cam, int width, int height)
      : m_cam(cam), m_oldTarget(cam.targetTexture), m_oldClear(cam.ClearMode), m_oldActive(RenderTexture::Active()) {
    // The initialiser list has already saved the old target, clear mode and active texture; these
    // lines overwrite them, so the saving has to come first.
    m_rt = RenderTexture::GetTemporary(width, height, 24);
    RenderTexture::SetActive(m_rt);
    m_cam.targetTexture = m_rt;
    m_cam.SetClearFlags(CameraClear::SolidColor);
  }
  ~CaptureTarget() {
    m_cam.ClearMode = m_oldClear;
    m_cam.targetTexture = m_oldTarget;
    // The old texture becomes active again before the temporary one is released, so a released
    // texture is never left active.
    RenderTexture::SetActive(m_oldActive);
    RenderTexture::ReleaseTemporary(m_rt);
  }
  CaptureTarget(const CaptureTarget&) = delete;
  CaptureTarget& operator=(const CaptureTarget&) = delete;

  /// Clears to `background`, draws the camera and reads the result.
  void RenderInto(const Color& background, Picture& out) {
    m_cam.BackgroundColor = background;
    m_cam.Render();
    out.ReadPixels(0, 0, out.Width(), out.Height());
  }

 private:
  Camera& m_cam;
  RenderTexture* m_oldTarget;
  int m_oldClear;
  RenderTexture* m_oldActive;
  RenderTexture* m_rt = nullptr;
};

bool CheckRequest(const Camera* cam, int width, int height, const std::string& path) {
  if (!cam) {
    Log::Error("Screenshot {} not taken: there is no main camera.", path);
    return false;
  }
  // Runs before any texture or picture is allocated. Zero and negative sides are refused, and a
  // side of exactly kMaxSide is still accepted.
  if (width <= 0 || height <= 0 || width > CaptureScreenshot::kMaxSide || height > CaptureScreenshot::kMaxSide) {
    Log::Error("Screenshot {} not taken: size {}x{} is out of range.", path, width, height);
    return false;
  }
  return true;
}

bool WritePng(const Picture& picture, const std::string& path) {
  const std::vector<uint8_t> png = picture.EncodeToPng();
  if (png.empty()) {
    Log::Error("Screenshot {} not written: PNG encoding failed.", path);
    return false;
  }
  // An existing file at this path is replaced. One check after the write covers both a failed open
  // and a failed write.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!file) {
    Log::Error("Screenshot {} not written: {}.", path, std::strerror(errno));
    return false;
  }
  return true;
}

/// Local civil date and time of a tick count (days since 0001-01-01).
struct Civil {
  int year, month, day, hour, minute, second, millisecond;
};

// Counts years from March, so the leap day falls at the end of a year. Tick 0 gives z = 306, doy =
// 306 and mp = 10, which is January, day 1, of year 0 + 1: 0001-01-01. Negative ticks are treated
// as 0.
Civil CivilFromTicks(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  const int64_t days = ticks / Clock::kTicksPerDay;
  const int64_t inDay = ticks % Clock::kTicksPerDay;
  // Days from 0001-01-01 to 1970-01-01 are 719162; shift to the civil
  // algorithm's epoch (0000-03-01) and split into eras of 400 years.
  const int64_t z = days - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days, so that the division by 365 gives a year from 0 to 399
  // within the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months starting in March have 153 days together, which lets integer arithmetic find the
  // month without a table. Here 0 is March and 11 is February.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next calendar year, hence
  // the added 1.
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const int64_t ms = inDay / 10'000;
  // Each unit is cut from the milliseconds of the day: 3,723,004 gives 1 hour, 2 minutes, 3
  // seconds and 4 milliseconds.
  return {static_cast<int>(y),
          static_cast<int>(m),
          static_cast<int>(d),
          static_cast<int>(ms / 3'600'000),
          static_cast<int>(ms / 60'000 % 60),
          static_cast<int>(ms / 1000 % 60),
          static_cast<int>(ms % 1000)};
}

}  // namespace

Color CaptureScreenshot::CombinePixel(const Color& overBlack, const Color& overWhite) {
  // Over black a pixel shows colour times alpha; over white it shows the same plus 1 - alpha.
  // Half-transparent red reads 0.5 and 1.0, so alpha is 0.5 - 1.0 + 1 = 0.5, and 0.5 / 0.5
  // restores full red. Only the red channel is used for alpha.
  const float alpha = overBlack.r - overWhite.r + 1.0f;
  // A pixel showing just the background reads 0 and 1, giving alpha 0; returning here avoids
  // dividing by it.
  if (alpha == 0.0f) return {0, 0, 0, 0};
  return {overBlack.r / alpha, overBlack.g / alpha, overBlack.b / alpha, alpha};
}

// The size comes from out, so both inputs must cover at least that area. The caller creates all
// three pictures with the same size.
void CaptureScreenshot::CombineTwoPass(const Picture& overBlack, const Picture& overWhite, Picture& out) {
  const int w = out.Width(), h = out.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.SetPixel(x, y, CombinePixel(overBlack.GetPixel(x, y), overWhite.GetPixel(x, y)));
}

bool CaptureScreenshot::CaptureTransparentScreenshot(Camera* cam, int width, int height,
                                                     const std::string& screengrabfile_path) {
  if (!CheckRequest(cam, width, height, screengrabfile_path)) return false;
  CaptureTarget target(*cam, width, height);
  auto black = std::make_unique<Picture>(width, height);
  auto white = std::make_unique<Picture>(width, height);
  auto out = std::make_unique<Picture>(width, height);
  // Both passes run back to back within one call and differ only in background, because
  // CombinePixel reads any other change between them as transparency.
  target.RenderInto({0, 0, 0, 1}, *black);
  target.RenderInto({1, 1, 1, 1}, *white);
  CombineTwoPass(*black, *white, *out);
  return WritePng(*out, screengrabfile_path);
}

bool CaptureScreenshot::SimpleCaptureTransparentScreenshot(Camera* cam, int width, int height,
                                                           const std::string& screengrabfile_path) {
  if (!CheckRequest(cam, width, height, screengrabfile_path)) return false;
  CaptureTarget target(*cam, width, height);
  auto picture = std::make_unique<Picture>(width, height);
  // The alpha in the file is whatever the render leaves in the texture, with 0 where nothing is
  // drawn. No colour is divided by alpha here.
  target.RenderInto({0, 0, 0, 0}, *picture);
  return WritePng(*picture, screengrabfile_path);
}

// The ticks are used as given, with no time zone conversion. Fixed-width fields from year to
// millisecond make names sort by time; tick 0 gives
// "Screenshots/capture_0001-01-01_00-00-00-000.png". Equal milliseconds give equal paths.
std::string CaptureScreenshot::FilePathFor(int64_t localTicks) {
  const Civil c = CivilFromTicks(localTicks);
  return fmt::format("Screenshots/capture_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}-{:03}.png", c.year, c.month, c.day,
                     c.hour, c.minute, c.second, c.millisecond);
}

std::string CaptureScreenshot::FilePathNow() { return FilePathFor(Clock::NowTicks()); }

}  // namespace zb::game
