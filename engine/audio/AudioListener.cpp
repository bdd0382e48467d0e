#include "engine/audio/AudioListener.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioDevice.h"

namespace zb {
namespace {
float g_volume = 1.0f;
std::vector<AudioListener*>& Enabled() {
  static std::vector<AudioListener*> list;
  return list;
}
}  // namespace

float AudioListener::GetVolume() { return g_volume; }

void AudioListener::SetVolume(float volume) {
  g_volume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (AudioDevice* d = AudioDevice::Current()) d->ApplyListenerVolume();
}

AudioListener* AudioListener::Main() { return Enabled().empty() ? nullptr : Enabled().back(); }

void AudioListener::OnEnable() {
  std::erase(Enabled(), this);
  Enabled().push_back(this);
}

void AudioListener::OnDisable() { std::erase(Enabled(), this); }

}  // namespace zb
