#pragma once
// The game binary's start-up, frame loop and machine-readable dump, apart
// from main() so the end-to-end tests can drive it in-process too.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace zb::app {

struct GameOptions {
  bool headless = false;         ///< no window, no audio device
  std::string scene;             ///< first scene; empty = the first of the build order
  std::string mode = "free";     ///< single-player mode when starting straight in the level
  int64_t frames = 0;            ///< stop after this many frames; 0 = run until quit
  double dt = 0;                 ///< fixed frame duration in seconds; 0 = measured
  std::string dataDir;           ///< settings folder override
  std::string assetsDir;         ///< assets folder override
  std::string dumpPath;          ///< JSON lines: "-" for stdout, empty for none
  int dumpEvery = 30;            ///< frames between state lines
  int profileEvery = 0;          ///< frames per "profile" line (time per engine section); 0 = off
  std::string inputScript;       ///< scripted input file (headless bots and tests)
  std::string uiScript;          ///< scripted clicks through the screens (docs/cli.md)
  bool untilScriptDone = false;  ///< stop once the UI script has run to its end
  std::string screenshot;        ///< write a PNG of the last frame here
  int windowWidth = 0;           ///< --window-size: exact client size in points (0 = the stored or a fitting size)
  int windowHeight = 0;
  std::string logLevel = "info";
  std::string server;            ///< "HOST:PORT" of the room server; empty = the stored setting
  std::string host;              ///< create a room with this mode (free, time, escape) and play in it
  std::string join;              ///< join the room with this id and play in it
  std::string password;          ///< password of the hosted or joined room
  std::string nickname;          ///< nickname for this run (not stored)
  bool realtime = false;         ///< with --dt: also wait so frames keep wall-clock pace (online bots)
  int humans = -1;               ///< people in a single-player escape run (-1: the stored menu choice)
  int age = 0;                   ///< > 0: store this age's birth year before the first scene (skips the age gate)
  std::string language;          ///< a string table's code: stored as the language pick before the first scene
  std::string adsDemo;           ///< "load" or "fail": the local ads service shows its placeholders; empty = off
  bool embedded = true;          ///< start a room server in-process when none serves this machine
  bool spawnSet = false;         ///< --spawn given: the local cat starts at `spawn`
  std::array<float, 3> spawn{};  ///< world position of the local cat's start (bots, tests)
  std::string spawnNear;         ///< the local cat starts next to this object (path or name)
  std::array<float, 3> spawnOffset{0, 0, 2};  ///< with spawnNear: right, up, forward in the object's frame
  int64_t inputAtMs = 0;    ///< with inputScript: its frame 1 is the first frame at or after this Unix time (ms)
  std::string inputAtFile;  ///< the same instant, read from this file once it appears (bots told when to act)
  uint64_t seed = 1;
  bool seedSet = false;
};

/// The running game, from start-up to teardown. One owner for everything a
/// run creates, so every way out leaves the same way: the destructor resets
/// the network, clears the session hooks, unloads the scenes (their objects'
/// OnDestroy run while every service still exists) and then stops the
/// services, in that order.
///
/// Natively RunGame drives it with a plain loop; a host with its own frame
/// callback (the browser's animation frame) calls Frame() from it instead and
/// skips Pace().
class RunningGame {
 public:
  /// `options` must outlive the game.
  explicit RunningGame(const GameOptions& options);
  ~RunningGame();
  RunningGame(const RunningGame&) = delete;
  RunningGame& operator=(const RunningGame&) = delete;

  /// Start-up from the options, then the first scene. False when the game
  /// cannot start; ExitCode() says why (1 bad content or script, 2 bad
  /// --server).
  bool Start();
  /// One frame. False once the run has ended: the frame count reached, quit
  /// asked, --until-script-done, or a failure (3 --host/--join refused, 4 the
  /// UI script failed); ExitCode() then holds the process exit code.
  bool Frame();
  /// The bot clock: with --dt and --realtime (or an endless headless run)
  /// waits until the next frame is due on the wall clock.
  void Pace();
  /// 0 while running and after a normal end.
  int ExitCode() const;

 private:
  struct Parts;
  bool StartUp();
  bool FirstScene();
  void StartInputScriptWhenDue();
  bool End(int code);

  const GameOptions& m_o;
  std::unique_ptr<Parts> m_p;
};

/// Runs the game; returns the process exit code.
int RunGame(const GameOptions& options);

}  // namespace zb::app
