#pragma once
// Clips by name. A name is looked up as NAME.wav, then NAME.ogg, in the clip
// folder (assets/audio unless set); a name with an extension is taken as a
// file name. Loaded clips are kept for the rest of the run.

#include <filesystem>
#include <memory>
#include <string_view>

namespace zb {

class AudioClip;

class AudioClipLibrary {
 public:
  static void SetRoot(const std::filesystem::path& folder);
  static std::filesystem::path Root();

  /// The clip, loading it on first use; null (and one log line per name) when
  /// it is missing or unreadable.
  static std::shared_ptr<AudioClip> Get(std::string_view name);
  /// Makes an in-memory clip available under its name (replaces a loaded one).
  static void Add(std::shared_ptr<AudioClip> clip);
  /// Forgets every clip and every reported failure.
  static void Clear();
};

}  // namespace zb
