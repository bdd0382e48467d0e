// Whether the asset files a scene needs are here yet. A desktop has every
// file on disk from the start. A browser page starts with a first package
// (the age gate, the menu and what they need) and fetches the level's
// package while the menu shows; a scene whose file is still on the way
// waits for it.
#pragma once

#include <filesystem>
#include <string>

namespace zb {

class AssetPackages {
 public:
  enum class State { Ready, Loading, Failed };

  /// Ready when `file` is there, or nothing that could bring it is still
  /// on the way (the reader then reports the missing file itself). Failed
  /// when the package that brings it could not be fetched: `error` says why,
  /// and the page starts fetching it again, so a later call may wait anew.
  static State FileState(const std::filesystem::path& file, std::string* error = nullptr);
};

}  // namespace zb
