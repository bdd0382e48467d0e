/*
 * Turns a text of frame-numbered commands into an input device that plays them back. Parse checks
 * the text line by line and returns either a whole script or an error, then sorts the commands by
 * frame so that BeginFrame can walk them with a single index. Each BeginFrame advances the
 * script's own frame counter, applies the commands now due through the same setters other devices
 * use, and lets the base class latch the result.
 */
#include "engine/input/InputScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/TextFile.h"

namespace zb {
namespace {

// The words are views into `line`, so they last only as long as the script text. Counting '\r' as
// a blank lets files with CRLF line ends parse.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Trailing blanks leave j equal to i, and no empty word is added.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool ParseInt(std::string_view s, int64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole word must be used up: "12x" stops at the x and is refused.
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseFloat(std::string_view s, float& out) {
  // from_chars for float is in libstdc++ 11+; locale-independent as we need.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars also reads "inf" and "nan". A NaN would slip through the caller's range test, since
  // both of its comparisons are false for it.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

}  // namespace

std::unique_ptr<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
  auto fail = [&](size_t lineNo, std::string msg) -> std::unique_ptr<InputScript> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + msg;
    return nullptr;
  };
  if (text.size() > kMaxFileBytes) {
    if (error) *error = "script is larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return nullptr;
  }
  text = WithoutByteOrderMark(text);
  std::unique_ptr<InputScript> script(new InputScript());
  bool ended = false;
  size_t lineNo = 0;
  size_t pos = 0;
  // For "a\nb" (size 3) the first line ends at 1 and pos becomes 2; the second finds no newline,
  // so eol is 3, pos becomes 4 and the loop ends.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    // Cut before the words are split, so a line with only a comment counts as blank and is allowed
    // even after "end".
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = SplitWords(line);
    if (w.empty()) continue;
    if (ended) return fail(lineNo, "command after \"end\"");
    if (script->m_commands.size() >= kMaxCommands) return fail(lineNo, "too many commands");

    int64_t frame = 0;
    if (!ParseInt(w[0], frame) || frame < 1 || frame > kMaxFrame)
      return fail(lineNo, "expected a frame number from 1, got \"" + std::string(w[0]) + "\"");
    if (w.size() < 2) return fail(lineNo, "missing command");
    std::string_view cmd = w[1];
    // Checks that the control exists and is of the wanted type. "axis Action1 0.5" fails with:
    // "Action1" is a button, not an axis. The caller adds the line number.
    auto control = [&](std::string_view name, bool wantAxis, InputControl& out, std::string& msg) {
      auto c = InputControlFromName(name);
      if (!c) {
        msg = "unknown control \"" + std::string(name) + "\"";
        return false;
      }
      if (IsAxisControl(*c) != wantAxis) {
        msg = "\"" + std::string(name) + "\" is " + (wantAxis ? "a button, not an axis" : "an axis, not a button");
        return false;
      }
      out = *c;
      return true;
    };
    auto value = [&](std::string_view s, float& out, std::string& msg) {
      if (!ParseFloat(s, out) || out < -1.0f || out > 1.0f) {
        msg = "expected an axis value from -1 to 1, got \"" + std::string(s) + "\"";
        return false;
      }
      return true;
    };
    std::string msg;
    if (cmd == "stick") {
      float x = 0, y = 0;
      if (w.size() != 4) return fail(lineNo, "\"stick\" takes two values: x y");
      if (!value(w[2], x, msg) || !value(w[3], y, msg)) return fail(lineNo, msg);
      script->m_commands.push_back({frame, Op::SetAxis, InputControl::LeftStickX, x});
      script->m_commands.push_back({frame, Op::SetAxis, InputControl::LeftStickY, y});
    } else if (cmd == "axis") {
      InputControl c{};
      float v = 0;
      if (w.size() != 4) return fail(lineNo, "\"axis\" takes a control and a value");
      if (!control(w[2], true, c, msg) || !value(w[3], v, msg)) return fail(lineNo, msg);
      script->m_commands.push_back({frame, Op::SetAxis, c, v});
    } else if (cmd == "press" || cmd == "hold" || cmd == "release") {
      Op op = cmd == "press" ? Op::Press : (cmd == "hold" ? Op::Hold : Op::Release);
      if (w.size() < 3) return fail(lineNo, "\"" + std::string(cmd) + "\" needs a button name");
      // Each button becomes its own command; one bad name discards the whole script, including the
      // buttons already added.
      for (size_t i = 2; i < w.size(); ++i) {
        InputControl c{};
        if (!control(w[i], false, c, msg)) return fail(lineNo, msg);
        script->m_commands.push_back({frame, op, c, 1.0f});
      }
    } else if (cmd == "as") {
      if (w.size() != 3) return fail(lineNo, "\"as\" takes one device: keyboard, pad or touch");
      InputDeviceKind kind{};
      if (w[2] == "keyboard")
        kind = InputDeviceKind::Keyboard;
      else if (w[2] == "pad")
        kind = InputDeviceKind::Gamepad;
      else if (w[2] == "touch")
        kind = InputDeviceKind::Touch;
      else
        return fail(lineNo, "unknown device \"" + std::string(w[2]) + "\" (keyboard, pad or touch)");
      // The control and value are fillers here; playback reads only the kind.
      script->m_commands.push_back({frame, Op::As, InputControl::Action1, 0.0f, kind});
    } else if (cmd == "end") {
      if (w.size() != 2) return fail(lineNo, "\"end\" takes no arguments");
      // Playback does nothing for this command, but its frame counts towards m_lastFrame, so "60
      // end" after a press in frame 10 makes 60 the last frame.
      script->m_commands.push_back({frame, Op::End, InputControl::Action1, 0.0f});
      ended = true;
    } else {
      return fail(lineNo, "unknown command \"" + std::string(cmd) + "\"");
    }
  }
  // Lines may come in any frame order. The sort must be stable, because commands of one frame take
  // effect in the order written: "hold" then "release" leaves the button up, the reverse leaves it
  // down.
  std::stable_sort(script->m_commands.begin(), script->m_commands.end(),
                   [](const Command& a, const Command& b) { return a.frame < b.frame; });
  // The loop after this one adds a frame at most once: with two presses in a last frame of 30, the
  // first raises it to 31 and the second no longer matches.
  for (const Command& c : script->m_commands) script->m_lastFrame = std::max(script->m_lastFrame, c.frame);
  // A tap in the last frame is released one frame later.
  for (const Command& c : script->m_commands)
    if (c.op == Op::Press && c.frame == script->m_lastFrame && !ended) script->m_lastFrame = c.frame + 1;
  return script;
}

std::unique_ptr<InputScript> InputScript::Load(const std::filesystem::path& path) {
  std::string error;
  std::optional<std::string> text = ReadTextFile(path, kMaxFileBytes, error);
  if (!text) {
    Log::Error("Input script {}: {}", path.string(), error);
    return nullptr;
  }
  auto script = Parse(*text, &error);
  if (!script) Log::Error("Input script {}: {}", path.string(), error);
  return script;
}

void InputScript::BeginFrame() {
  ++m_frame;
  // Last frame's taps are let go before new commands run, so presses of one button in frames 5 and
  // 6 count as two.
  for (InputControl c : m_tapped) SetButton(c, false);
  m_tapped.clear();
  while (m_next < m_commands.size() && m_commands[m_next].frame <= m_frame) {
    const Command& c = m_commands[m_next++];
    switch (c.op) {
      case Op::SetAxis: SetAxis(c.control, c.value); break;
      case Op::Press:
        // A press while held (from "hold") is released and pressed again, so
        // it still counts.
        if (IsHeld(c.control)) SetButton(c.control, false);
        SetButton(c.control, true);
        m_tapped.push_back(c.control);
        break;
      case Op::Hold:
        // On a button already down this adds no press, so "press" then "hold" in one frame is a
        // single press that stays down.
        SetButton(c.control, true);
        std::erase(m_tapped, c.control);  // held on, not let go next frame
        break;
      case Op::Release: SetButton(c.control, false); break;
      case Op::As: m_standsFor = c.kind; break;
      case Op::End: break;
    }
  }
  // Must come after the commands: it latches the presses just made, which would otherwise show one
  // frame late.
  InputDevice::BeginFrame();
}

}  // namespace zb
