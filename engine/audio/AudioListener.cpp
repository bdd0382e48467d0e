/*
 * Keeps the enabled listeners in a list, newest last, and one volume value that a change pushes
 * straight to the current device.
 */
#include "engine/audio/AudioListener.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioDevice.h"
#include "engine/core/WorldList.h"

namespace zb {
namespace {
float g_volume = 1.0f;
}  // namespace

float AudioListener::GetVolume() { return g_volume; }

void AudioListener::SetVolume(float volume) {
  // NaN would pass through clamp, so non-finite input becomes 0 first.
  g_volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (AudioDevice* d = AudioDevice::Current()) d->ApplyListenerVolume();
}

AudioListener* AudioListener::Main() {
  const std::vector<AudioListener*>& enabled = WorldList<AudioListener>::Active();
  return enabled.empty() ? nullptr : enabled.back();
}

void AudioListener::OnEnable() {
  // Erasing first leaves one entry per listener and moves it to the end, where Main() looks.
  std::erase(WorldList<AudioListener>::Of(*this), this);
  WorldList<AudioListener>::Of(*this).push_back(this);
}

void AudioListener::OnDisable() { std::erase(WorldList<AudioListener>::Of(*this), this); }

}  // namespace zb
