// The loopback backend: OpenAL Soft renders into memory (ALC_SOFT_loopback),
// so headless runs hear the same mix a sound card would get, deterministically.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "engine/audio/AudioDevice.h"

namespace zb {

bool AudioDevice::OpenLoopback() {
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto supported =
      reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!open || !supported || !render) return false;
  ALCdevice* dev = open(nullptr);
  if (!dev) return false;
  if (!supported(dev, m_rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
    alcCloseDevice(dev);
    return false;
  }
  m_device = dev;
  // Plain stereo panning and no limiter, so what tests measure is linear.
  const int attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                       ALC_STEREO_SOFT,
                       ALC_FORMAT_TYPE_SOFT,
                       ALC_FLOAT_SOFT,
                       ALC_FREQUENCY,
                       m_rate,
                       ALC_HRTF_SOFT,
                       ALC_FALSE,
                       ALC_OUTPUT_LIMITER_SOFT,
                       ALC_FALSE,
                       0};
  if (!MakeContext(attrs)) {
    alcCloseDevice(dev);
    m_device = nullptr;
    return false;
  }
  m_renderFn = reinterpret_cast<void*>(render);
  m_backend = AudioBackend::Loopback;
  return true;
}

void AudioDevice::RenderLoopback(float* out, size_t frames) {
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(m_renderFn);
  render(static_cast<ALCdevice*>(m_device), out, static_cast<ALCsizei>(frames));
}

}  // namespace zb
