#pragma once
// Where the game keeps its files (the settings database and anything else
// that must survive a restart).

#include <filesystem>
#include <string>

namespace zb {

/// File name of the settings database inside the data folder.
inline constexpr const char* kSettingsFileName = "settings.db";

/// The data folder: `overrideDir` when not empty (the --data-dir option),
/// else SDL's pref path for "zembrolt" (on Linux $XDG_DATA_HOME/zembrolt/zembrolt
/// or ~/.local/share/zembrolt/zembrolt), else that same folder built by hand. The folder is created. Returns an empty
/// path (and logs one line) when no folder can be created; the caller then runs on an in-memory store.
std::filesystem::path ResolveDataDir(const std::string& overrideDir = {});

}  // namespace zb
