#pragma once
// Scripted input for headless runs and tests: a text file of timed stick
// values and button presses, played back frame by frame as an input device.
// The format is in docs/input.md; in short, one command per line:
//
//   # frame  command  arguments        (frame 1 = first frame of playback)
//   1        stick    0 1              LeftStickX, LeftStickY from this frame on
//   30       press    Action1          down in frame 30 only: one press
//   45       hold     Action2          down from frame 45 ...
//   60       release  Action2          ... up again from frame 60
//   90       axis     LeftStickX -0.5  one axis
//   100      as       pad              from here on it stands for a pad (prompts name its buttons)
//   120      end                       playback is over (Finished())

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/InputDevice.h"

namespace zb {

class InputScript final : public InputDevice {
 public:
  static constexpr size_t kMaxFileBytes = 1 << 20;
  static constexpr size_t kMaxCommands = 100000;
  static constexpr int64_t kMaxFrame = 1000000000;

  /// Reads and parses a script file. On failure logs one line naming the
  /// file and the line, and returns null.
  static std::unique_ptr<InputScript> Load(const std::filesystem::path& path);
  /// Parses script text; on failure returns null and sets `error`
  /// ("line 3: unknown control \"Jump\"").
  static std::unique_ptr<InputScript> Parse(std::string_view text, std::string* error = nullptr);

  InputDeviceKind Kind() const override { return InputDeviceKind::Script; }
  std::string DisplayName() const override { return "Script"; }

  /// Advances one frame: applies the commands of the new frame, then latches.
  void BeginFrame() override;
  /// The frame being played (0 before the first BeginFrame).
  int64_t Frame() const { return m_frame; }
  /// Last frame with a command (or the "end" frame).
  int64_t LastFrame() const { return m_lastFrame; }
  /// Every command has been played and "end" (if any) reached.
  bool Finished() const { return m_frame >= m_lastFrame; }
  /// The device the script plays the part of (the "as" command; the keyboard
  /// until one says otherwise): what on-screen hints name the buttons after.
  InputDeviceKind StandsFor() const { return m_standsFor; }

 private:
  enum class Op { SetAxis, Press, Hold, Release, As, End };
  struct Command {
    int64_t frame;
    Op op;
    InputControl control;
    float value;
    InputDeviceKind kind = InputDeviceKind::Keyboard;  ///< for Op::As
  };
  InputScript() = default;

  std::vector<Command> m_commands;  ///< sorted by frame, file order within a frame
  size_t m_next = 0;
  int64_t m_frame = 0;
  int64_t m_lastFrame = 0;
  std::vector<InputControl> m_tapped;  ///< pressed last frame, released this frame
  InputDeviceKind m_standsFor = InputDeviceKind::Keyboard;
};

}  // namespace zb
