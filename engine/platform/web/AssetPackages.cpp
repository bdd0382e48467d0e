// The page (app/game/web/pre.js) fetches the later packages after main()
// has started and keeps their state in Module.zbPackages:
// {NAME: {state: "loading" | "ready" | "failed", error}}.
#include "engine/platform/AssetPackages.h"

#include <emscripten/emscripten.h>

#include <system_error>

namespace zb {

AssetPackages::State AssetPackages::FileState(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return State::Ready;
  // 1 = a package is still on the way, 2 = one failed (fetched again now).
  // The blocks are JavaScript: clang-format would split its === and !==.
  // clang-format off
  const int state = EM_ASM_INT({
    var p = Module["zbPackages"] || {};
    var failed = false;
    for (var name in p) {
      if (p[name].state === "loading") return 1;
      if (p[name].state === "failed") failed = true;
    }
    return failed ? 2 : 0;
  });
  if (state == 1) return State::Loading;
  if (state == 0) return State::Ready;
  char why[512] = {};
  EM_ASM(
      {
        var p = Module["zbPackages"] || {};
        var text = "";
        for (var name in p) {
          if (p[name].state !== "failed") continue;
          text += (text ? "; " : "") + name + ": " + p[name].error;
          if (Module["zbFetchPackage"]) Module["zbFetchPackage"](name);
        }
        stringToUTF8(text, $0, $1);
      },
      why, sizeof why);
  // clang-format on
  if (error) *error = std::string("the game's data could not be downloaded (") + why + ")";
  return State::Failed;
}

}  // namespace zb
