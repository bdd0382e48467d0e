/*
 * Keeps a process-wide, mutex-guarded cache of clips by name. Get answers from the cache first,
 * then from the list of known failures, and only then searches the clip folder, recording the
 * outcome in one of the two. Add and Clear change both collections together, so a name that failed
 * can succeed later.
 */
#include "engine/audio/AudioClipLibrary.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/core/Log.h"
#include "engine/data/AssetPaths.h"

namespace zb {
namespace {
struct Library {
  std::mutex mutex;
  std::filesystem::path root;  ///< empty: the assets folder's audio/
  std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
  std::set<std::string, std::less<>> failed;  ///< reported once
};
Library& Lib() {
  static Library l;
  return l;
}
}  // namespace

void AudioClipLibrary::SetRoot(const std::filesystem::path& folder) {
  std::lock_guard lock(Lib().mutex);
  // Names already loaded or failed keep their result; only Clear makes them be looked up in the
  // new folder.
  Lib().root = folder;
}

std::filesystem::path AudioClipLibrary::Root() {
  std::lock_guard lock(Lib().mutex);
  return Lib().root.empty() ? AssetPaths::Root() / "audio" : Lib().root;
}

std::shared_ptr<AudioClip> AudioClipLibrary::Get(std::string_view name) {
  Library& l = Lib();
  // Held through the file load, so two threads asking for the same clip load it once, but other
  // lookups wait meanwhile.
  std::lock_guard lock(l.mutex);
  if (auto it = l.clips.find(name); it != l.clips.end()) return it->second;
  if (name.empty() || l.failed.count(name)) return nullptr;

  // Names come from content; keep them inside the clip folder.
  const std::filesystem::path rel(name);
  bool escapes = rel.is_absolute() || rel.has_root_name();
  // Any ".." part is refused, even in a name such as a/../b that would stay inside.
  for (const auto& part : rel) escapes |= part == "..";
  if (escapes) {
    l.failed.emplace(name);
    Log::Warning("Audio clip \"{}\": not a clip name", name);
    return nullptr;
  }
  std::vector<std::filesystem::path> candidates;
  // Repeats the choice made in Root() because calling it here would lock the same non-recursive
  // mutex again.
  const std::filesystem::path root = l.root.empty() ? AssetPaths::Root() / "audio" : l.root;
  if (rel.has_extension())
    candidates.push_back(root / rel);
  else
    candidates = {root / (std::string(name) + ".wav"), root / (std::string(name) + ".ogg")};

  std::string error;
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    if (auto clip = AudioClip::Load(path, &error)) {
      l.clips.emplace(std::string(name), clip);
      return clip;
    }
    // The first file that exists decides: an unreadable .wav does not fall back to the .ogg.
    break;
  }
  l.failed.emplace(name);
  if (error.empty())
    Log::Warning("Audio clip \"{}\" not found in {}", name, root.string());
  else
    Log::Warning("Audio clip \"{}\": {}", name, error);
  return nullptr;
}

void AudioClipLibrary::Add(std::shared_ptr<AudioClip> clip) {
  if (!clip) return;
  std::lock_guard lock(Lib().mutex);
  Lib().failed.erase(clip->Name());
  Lib().clips[clip->Name()] = std::move(clip);
}

void AudioClipLibrary::Clear() {
  std::lock_guard lock(Lib().mutex);
  // Clips still held elsewhere live on through their shared_ptr.
  Lib().clips.clear();
  Lib().failed.clear();
}

}  // namespace zb
