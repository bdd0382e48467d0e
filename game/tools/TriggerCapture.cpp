/*
 * Takes one screen-sized capture of the main camera on each enable, into a file named for the
 * current local time, by the method UseSimple picks.
 */
#include "game/tools/TriggerCapture.h"

#include "engine/core/Log.h"
#include "engine/platform/Display.h"
#include "engine/render/Camera.h"
#include "game/tools/CaptureScreenshot.h"

namespace zb::game {

void TriggerCapture::OnEnable() {
  // Counted before the capture runs, so one whose file could not be written counts too.
  ++m_captures;
  Camera* cam = Camera::main();
  const std::string path = CaptureScreenshot::FilePathNow();
  const int width = Display::Width();
  const int height = Display::Height();
  if (UseSimple)
    CaptureScreenshot::SimpleCaptureTransparentScreenshot(cam, width, height, path);
  else
    CaptureScreenshot::CaptureTransparentScreenshot(cam, width, height, path);
}

void TriggerCapture::Reflect(FieldVisitor& v) { v.Field("UseSimple", UseSimple); }

}  // namespace zb::game
