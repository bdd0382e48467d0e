// zembrolt: the game.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/game/GameApp.h"

// Turns the command line into a GameOptions value and hands it to RunGame, whose result becomes
// the exit code. CLI11 writes most flags straight into the struct and checks single values while
// it parses. The window size, the two spawn vectors and the seed's "was it given" bit are filled
// in afterwards, together with the rules that span several flags. Input refused at either stage
// ends with exit code 2 before RunGame is called, while --help ends with 0. The options live in
// main's frame, so they outlast whatever RunGame builds on a reference to them.
int main(int argc, char** argv) {
  zb::app::GameOptions o;
  CLI::App cli{"Zembrolt: you are a small cat in a big house. Knock things over."};
  cli.add_flag("--headless", o.headless, "Run with no window and no audio device (tests, bots, servers)");
  cli.add_option("--scene", o.scene, "Start in this scene (e.g. Smith1); default: the first of the build order");
  cli.add_option("--mode", o.mode, "Single-player mode when starting in the level: free, time or escape")
      ->check(CLI::IsMember({"free", "time", "escape"}));
  cli.add_option("--frames", o.frames, "Stop after N frames (0 = run until the window closes)")
      ->check(CLI::NonNegativeNumber);
  cli.add_option("--dt", o.dt, "Fixed frame duration in seconds (e.g. 0.0333); default: measured")
      ->check(CLI::Range(0.0, 1.0));
  cli.add_flag("--realtime", o.realtime, "With --dt: keep wall-clock pace (for bots meeting in a room)");
  cli.add_option("--data-dir", o.dataDir, "Folder of the settings store (default: the user's data folder)");
  cli.add_option("--assets", o.assetsDir, "Assets folder (default: found next to the executable)");
  cli.add_option("--dump", o.dumpPath, "Write JSON lines of the game state to FILE ('-' = stdout)");
  cli.add_option("--dump-every", o.dumpEvery, "Frames between state lines in the dump")->check(CLI::PositiveNumber);
  cli.add_option("--profile", o.profileEvery,
                 "Every N frames write a \"profile\" line: time per frame by engine section (to the dump, else stdout)")
      ->check(CLI::PositiveNumber);
  cli.add_option("--input", o.inputScript, "Play a scripted input file (see docs/input.md)");
  cli.add_option("--ui-script", o.uiScript, "Click through the screens as a script says (see docs/cli.md)");
  cli.add_flag("--until-script-done", o.untilScriptDone, "With --ui-script: stop once the script has run to its end");
  cli.add_option("--screenshot", o.screenshot, "Write a PNG of the last frame to FILE");
  std::string windowSize;
  cli.add_option("--window-size", windowSize, "Open the window at WIDTHxHEIGHT points (e.g. 800x600), not stored")
      ->check([](const std::string& v) {
        // The conversion must fill exactly three fields, and the last %c matches only when
        // something follows the height. "800x600" gives 3 and passes on to the size limits;
        // "800x600p" gives 4 and "800x" gives 2, so both are refused. CLI11 takes an empty result
        // as accepted and any other text as the error message.
        int w = 0, h = 0;
        char x = 0, rest = 0;
        return std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) == 3 && (x == 'x' || x == 'X') && w >= 200 &&
                       h >= 200 && w <= 16384 && h <= 16384
                   ? std::string()
                   : std::string("want WIDTHxHEIGHT, each 200..16384");
      });
  cli.add_option("--log-level", o.logLevel, "debug, info, warning or error")
      ->check(CLI::IsMember({"debug", "info", "warning", "error"}));
  cli.add_option("--server", o.server,
                 "Room server as HOST:PORT (UDP), or ws://HOST:PORT / wss://HOST:PORT where UDP is blocked (default: "
                 "the stored setting, 127.0.0.1:45700)");
  cli.add_option("--host", o.host, "Connect, create a room with this mode (free, time, escape) and play in it")
      ->check(CLI::IsMember({"free", "time", "escape"}));
  cli.add_option("--join", o.join, "Connect and join the room with this id");
  cli.add_option("--password", o.password, "Password of the room to host or join");
  cli.add_option("--nickname", o.nickname, "Nickname for this run");
  cli.add_option("--humans", o.humans, "People in a single-player escape run (0-6)")->check(CLI::Range(0, 6));
  cli.add_option("--age", o.age, "Answer the age gate with this age (stores the birth year) before the first scene")
      ->check(CLI::Range(1, 150));
  cli.add_option("--language", o.language,
                 "Pick the language of the texts (stored like the settings screen's choice): en, de, ru or ar")
      ->check(CLI::IsMember({"en", "de", "ru", "ar"}));
  cli.add_option("--ads-demo", o.adsDemo,
                 "Show the game's own ad placeholders instead of switching every ad unit off: load or fail")
      ->check(CLI::IsMember({"load", "fail"}));
  // The leading "!" makes this a negative flag: giving it stores false in o.embedded, which is
  // otherwise left at its default of true.
  cli.add_flag("!--no-embedded-server", o.embedded,
               "Never start a room server in-process (by default one starts when none serves this machine)");
  // Parsed into vectors first, so that the values can be checked before they are copied into the
  // fixed arrays of the options. An empty spawnOffset afterwards means the flag was not given, and
  // the struct's default of 0,0,2 stays.
  std::vector<float> spawn, spawnOffset;
  // The option pointer is kept for two uses: --spawn-near excludes it during the parse, and its
  // count tells later whether --spawn was given at all.
  auto* spawnOpt = cli.add_option("--spawn", spawn, "Bots and tests: the local cat starts at X,Y,Z (world units)")
                       ->delimiter(',')
                       ->expected(3);
  cli.add_option("--spawn-near", o.spawnNear,
                 "Bots and tests: the local cat starts next to this level object (path or name), see --spawn-offset")
      ->excludes(spawnOpt);
  cli.add_option("--spawn-offset", spawnOffset,
                 "With --spawn-near: RIGHT,UP,FORWARD in the object's frame (default 0,0,2: two units in front)")
      ->delimiter(',')
      ->expected(3);
  cli.add_option("--input-at", o.inputAtMs,
                 "With --input: the script's frame 1 is the first frame at or after this Unix time in milliseconds")
      ->check(CLI::PositiveNumber);
  cli.add_option("--input-at-file", o.inputAtFile,
                 "Like --input-at, with the time read from FILE once it appears (write it whole, e.g. by renaming)");
  auto* seedOpt = cli.add_option("--seed", o.seed, "Seed of the gameplay random numbers");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help prints and succeeds; any bad option is exit code 2.
    int rc = cli.exit(e);
    // CLI11's own error codes are folded into a single 2, the same code the checks below return.
    return rc == 0 ? 0 : 2;
  }
  // The value alone cannot show this: "--seed 1" leaves the same number as the default, so the
  // option's count is what decides.
  o.seedSet = seedOpt->count() > 0;
  if (!windowSize.empty()) {
    char x = 0;
    // The validator has already accepted this text, so both numbers are present and the result
    // needs no second check. Without the flag both sizes stay 0, which means the stored or a
    // fitting size.
    std::sscanf(windowSize.c_str(), "%d%c%d", &o.windowWidth, &x, &o.windowHeight);
  }
  // The number parser can accept "nan" and "inf" as floats, so each component is tested before it
  // can become a position.
  auto finite3 = [](const std::vector<float>& v) {
    return v.size() == 3 && std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
  };
  if (spawnOpt->count() > 0) {
    if (!finite3(spawn)) {
      std::fprintf(stderr, "--spawn wants three finite numbers X,Y,Z\n");
      return 2;
    }
    o.spawnSet = true;
    std::copy(spawn.begin(), spawn.end(), o.spawn.begin());
  }
  if (!spawnOffset.empty()) {
    // An offset is measured in the frame of the --spawn-near object, so it is refused when no such
    // object is named.
    if (!finite3(spawnOffset) || o.spawnNear.empty()) {
      std::fprintf(stderr, "--spawn-offset wants three finite numbers RIGHT,UP,FORWARD and --spawn-near\n");
      return 2;
    }
    std::copy(spawnOffset.begin(), spawnOffset.end(), o.spawnOffset.begin());
  }
  // Here 0 and an empty path mean "not given"; the PositiveNumber check keeps a typed 0 from
  // looking the same.
  if ((o.inputAtMs > 0 || !o.inputAtFile.empty()) && o.inputScript.empty()) {
    std::fprintf(stderr, "--input-at and --input-at-file need --input\n");
    return 2;
  }
  if (o.inputAtMs > 0 && !o.inputAtFile.empty()) {
    std::fprintf(stderr, "--input-at and --input-at-file exclude each other\n");
    return 2;
  }
  return zb::app::RunGame(o);
}
