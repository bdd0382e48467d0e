#pragma once
// Where the game's assets live, and safe reads of asset files.
//
// The assets folder is, first found wins:
//   1. the override (the app's `--assets DIR`),
//   2. the ZEMBROLT_ASSETS environment variable,
//   3. `assets/` next to the executable or up to 4 folders above it,
//   4. the source tree's `assets/` compiled in (developer builds).
// Asset names are relative paths inside that folder ("scenes/Menu.json");
// names that would leave it (absolute, "..", empty parts) are refused.

#include <filesystem>
#include <string>
#include <string_view>

namespace zb {

class AssetPaths {
 public:
  /// Forces the assets folder (the `--assets DIR` command line option). An
  /// empty path removes the override.
  static void SetOverride(const std::filesystem::path& dir);
  /// The assets folder in use (found once, then cached until SetOverride).
  static std::filesystem::path Root();
  /// Searches again (tests that change the environment).
  static void Refresh();

  /// True when `relative` stays inside the assets folder: not empty, not
  /// absolute, no "..", "." or empty parts, no backslashes or control
  /// characters. Names that arrive from the network pass through this too.
  static bool IsSafeRelative(std::string_view relative);
  /// `root / relative`, or empty when the name is not safe.
  static std::filesystem::path Resolve(const std::filesystem::path& root, std::string_view relative);

  /// Reads a whole text file below `root`. On failure returns false and puts
  /// a one-line reason in `error` ("cannot open ...", "unsafe asset path ...").
  static bool ReadText(const std::filesystem::path& root, std::string_view relative, std::string& out,
                       std::string& error);
  /// Same, below Root().
  static bool ReadText(std::string_view relative, std::string& out, std::string& error) {
    return ReadText(Root(), relative, out, error);
  }

  /// `name` in double quotes with control characters and quotes escaped, so a
  /// hostile name cannot break a log line.
  static std::string Quote(std::string_view name);

  /// Largest asset text file we read, in bytes; bigger files are refused
  /// rather than read into memory.
  static constexpr size_t kMaxTextBytes = 64u * 1024u * 1024u;
};

}  // namespace zb
