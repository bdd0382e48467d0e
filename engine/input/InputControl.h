#pragma once
// The standard controls every input device reports. The game reads them by
// name ("LeftStickX", ...); code inside the engine uses the enumeration.

#include <array>
#include <optional>
#include <string_view>

namespace zb {

enum class InputControl {
  LeftStickX,  ///< axis -1 (left) .. +1 (right)
  LeftStickY,  ///< axis -1 (back) .. +1 (forward)
  Action1,     ///< button: jump / enter / leave
  Action2,     ///< button: meow / horn
  Pause,       ///< button: open / close the pause screen
};

inline constexpr int kInputControlCount = 5;

inline constexpr std::array<std::string_view, kInputControlCount> kInputControlNames = {"LeftStickX", "LeftStickY",
                                                                                        "Action1", "Action2", "Pause"};

inline constexpr std::string_view InputControlName(InputControl c) { return kInputControlNames[static_cast<int>(c)]; }

inline constexpr bool IsAxisControl(InputControl c) {
  return c == InputControl::LeftStickX || c == InputControl::LeftStickY;
}

/// The control with that exact name, or nothing.
inline constexpr std::optional<InputControl> InputControlFromName(std::string_view name) {
  for (int i = 0; i < kInputControlCount; ++i)
    if (kInputControlNames[i] == name) return static_cast<InputControl>(i);
  return std::nullopt;
}

}  // namespace zb
