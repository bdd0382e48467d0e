#pragma once
// Scripted clicks through the real menus and screens, for end-to-end runs
// and bots: one command per line, run in order, each waiting (up to its
// time-out) until it can be carried out. The runner survives scene loads.
//
//   # host a locked room
//   click   Menu/Canvas/Start/Multiplayer
//   click   Menu/Canvas/Character/Card/Select
//   type    Menu/Canvas/Nickname/Card/Input  Anna
//   clickin Menu/Canvas/Browser/Card/List  "Room 1234"  Join
//   waitlog Joined lobby!
//   keyboard hello there
//   wait    2.5
//
// | command | waits until | then |
// |---|---|---|
// | `click PATH` | the object at PATH (from a scene root) has a widget that was laid out, is interactable and is what
// the pointer would hit | clicks its centre (press, release next frame) | | `type PATH TEXT` | PATH has an InputField |
// sets its text (change events run) | | `clickin PATH TEXT NAME` | a child row of PATH shows a Label with exactly TEXT
// and has a clickable object NAME inside | clicks that | | `set PATH VALUE` | PATH has a Slider, Dropdown (option
// index) or Toggle (1/0) | sets it (change events run) | | `waitfor PATH` | PATH exists and is active | — | | `waitgone
// PATH` | PATH is missing or inactive | — | | `absent PATH` | — (checked at once) | fails the script when PATH is
// active now (a dialog that must not show) | | `waitlog TEXT` | a log line (from the script's start) contains TEXT | —
// | | `expect PATH TEXT` | the Label at PATH contains TEXT | — | | `fieldis PATH [TEXT]` | the InputField at PATH holds
// exactly TEXT ("" when left out) | — | | `expect3d TEXT` | an active 3D text (name tag, bubble) contains TEXT | — | |
// `scene NAME` | NAME is the active scene and no load runs | — | | `keyboard TEXT` | the on-screen keyboard is open |
// types TEXT and presses done | | `wait SECONDS` | that much game time passed | — | | `setint KEY N` | — | stores N
// under KEY in the settings store (a run's set-up, e.g. "ChatEnabled") | | `timeout SECONDS` | — | later commands wait
// at most that long (default 30), counted in frame time even while the game is paused |
//
// Arguments are separated by blanks; put one in double quotes to keep its
// blanks. The last argument of `type`, `waitlog`, `keyboard` takes the rest
// of the line. "UiScript: done" is logged at the end; a command that times
// out logs "UiScript: line N timed out: ..." at error level and stops.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"

namespace zb {
class World;
class Widget;
}  // namespace zb

namespace zb::game {

class UiScript : public Behaviour {
  ZB_COMPONENT(UiScript)

 public:
  struct Command {
    int line = 0;
    std::string op;
    std::vector<std::string> args;
  };

  /// Parses a script; false with "FILE: line N: why" in `error`.
  static bool Parse(const std::string& text, const std::string& fileName, std::vector<Command>& out,
                    std::string& error);
  /// Reads `path` and starts a runner that survives scene loads; null (and
  /// one log line) when the file cannot be read or parsed.
  static UiScript* Install(World& world, const std::string& path);
  /// Starts a runner for commands already parsed.
  static UiScript* Install(World& world, std::vector<Command> commands);

  /// Every command carried out (and the last click landed), or one failed.
  bool Finished() const { return (m_next >= m_commands.size() && m_settle == 0) || m_failed; }
  bool Failed() const { return m_failed; }
  size_t NextCommand() const { return m_next; }

  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  using Args = std::vector<std::string>;
  /// One command of the table above: its name, the shape of its arguments
  /// and its handler (true when done; a failure also sets m_failed).
  struct CommandRow {
    const char* op;
    int args;      ///< minimum arguments
    int restFrom;  ///< index of the argument that takes the rest of the line; -1: none
    bool (UiScript::*run)(const Args& args, int line);
  };
  static const CommandRow kCommands[];
  static const CommandRow* FindCommand(std::string_view op);

  /// True when the command is done (or failed).
  bool Step(const Command& c);
  Widget* ClickTarget(GameObject* go) const;
  bool ClickOn(Widget* w);

  bool Click(const Args& a, int line);
  bool Type(const Args& a, int line);
  bool ClickIn(const Args& a, int line);
  bool Set(const Args& a, int line);
  bool WaitFor(const Args& a, int line);
  bool WaitGone(const Args& a, int line);
  bool Absent(const Args& a, int line);
  bool WaitLog(const Args& a, int line);
  bool Expect(const Args& a, int line);
  bool FieldIs(const Args& a, int line);
  bool Expect3d(const Args& a, int line);
  bool SceneIs(const Args& a, int line);
  bool Keyboard(const Args& a, int line);
  bool Wait(const Args& a, int line);
  bool SetInt(const Args& a, int line);
  bool Timeout(const Args& a, int line);

  std::vector<Command> m_commands;
  size_t m_next = 0;
  float m_waited = 0;          ///< game time on this command (for `wait`)
  float m_waitedUnscaled = 0;  ///< real frame time on this command (for the time-out)
  float m_timeout = 30;
  int m_settle = 0;  ///< frames to let a click land before the next command
  bool m_failed = false;
  std::vector<std::string> m_log;
  int m_sink = 0;
};

}  // namespace zb::game
