#pragma once
// Which device the player holds, for the texts that name its buttons (the
// first-start controls card, the drive prompt). It follows the active input
// device, so picking up a pad switches the hints at once; an input script
// stands for the device it says ("as", docs/input.md), the keyboard unless
// told otherwise. Without an input system the keyboard is assumed.
//
// The texts live in the string tables under keys that differ only in the
// device part: "controls.keyboard.jump", "controls.pad.jump", ...

#include <string>
#include <string_view>

namespace zb::game {

enum class HintDevice { Keyboard, Pad, Touch };

HintDevice CurrentHintDevice();

/// "keyboard", "pad" or "touch".
std::string_view HintDeviceName(HintDevice d);

/// `prefix` + the device's name + `suffix`: HintKey("controls.", d, ".jump").
std::string HintKey(std::string_view prefix, HintDevice d, std::string_view suffix);

}  // namespace zb::game
