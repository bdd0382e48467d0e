#pragma once
// Which device the player holds, for the texts that name its buttons (the
// first-start controls card, the drive prompt). It follows the active input
// device, so picking up a pad switches the hints at once; an input script
// stands for the device it says ("as", docs/input.md), the keyboard unless
// told otherwise. Without an input system the keyboard is assumed.
//
// The texts are string-table keys, one set per device (TextsFor).

#include <array>

namespace zb::game {

enum class HintDevice { Keyboard, Pad, Touch };

HintDevice CurrentHintDevice();

/// String-table keys that name one device's buttons.
struct HintTexts {
  const char* drivePrompt;  ///< the drive prompt's sentence ("Press Space to drive")
  const char* badge;        ///< the jump button's symbol on the prompt's badge
  /// What to press for each action, in this order: move, jump, meow, drive, pause.
  std::array<const char*, 5> bindings;
};

const HintTexts& TextsFor(HintDevice d);

}  // namespace zb::game
