// The browser's OpenAL (over Web Audio) has no loopback rendering: a request
// for it falls back like a missing extension does on a desktop.
#include "engine/audio/AudioDevice.h"

namespace zb {

bool AudioDevice::OpenLoopback() { return false; }

void AudioDevice::RenderLoopback(float*, size_t) {}

}  // namespace zb
