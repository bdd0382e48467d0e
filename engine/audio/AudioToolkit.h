#pragma once
// Named sound items, the way the game plays its effects:
//
//   AudioToolkit::Play("UI_Click");                       // 2D
//   AudioToolkit::Play("Cat_Meow", cat->position());      // at a place (3D items)
//   AudioToolkit::SetGlobalVolume(GameSettings::SoundVolume());
//
// Items come from an item table (assets/audio/items.json, format in
// docs/audio.md): one or more clips (one is picked at random each play), a
// volume, a pitch range, 2D or 3D, a category and the 3D distances. What
// you hear is item volume × the toolkit's global volume × the listener's
// volume. An unknown name logs one warning per name and plays nothing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace zb {

struct AudioItem {
  std::string name;
  std::vector<std::string> clips;  ///< clip names in the clip library
  float volume = 1.0f;             ///< 0..1
  float pitchMin = 1.0f;           ///< random pitch per play, in [pitchMin, pitchMax]
  float pitchMax = 1.0f;
  bool spatial = false;          ///< 3D at the given position (else 2D even with one)
  std::string category = "sfx";  ///< "ui", "sfx", "ambience"...: for the sample and tools
  float minDistance = 1.0f;      ///< 3D: full volume within, units
  float maxDistance = 50.0f;     ///< 3D: no further fading beyond, units
};

class AudioToolkit {
 public:
  /// Replaces the item table with a file's. On error keeps the old table,
  /// logs one line naming the file and returns false.
  static bool LoadItems(const std::filesystem::path& file);
  /// The same from text; `error` gets the reason.
  static bool LoadItemsFromText(std::string_view json, std::string* error = nullptr);
  static void AddItem(AudioItem item);
  static void ClearItems();
  static const AudioItem* FindItem(std::string_view name);
  static std::vector<std::string> ItemNames();

  /// Plays an item 2D. Returns whether something started.
  static bool Play(std::string_view name);
  /// Plays an item at a world position (2D items ignore it).
  static bool Play(std::string_view name, const Vector3& position);

  /// Global volume of every item, 0..1 (the sound volume setting). Also
  /// scales AudioSources that opt in (UseToolkitVolume).
  static void SetGlobalVolume(float volume);
  static float GlobalVolume();

  /// Seeds the clip and pitch picks (a private stream, so sounds never shift
  /// gameplay's random numbers).
  static void Seed(uint64_t seed);

 private:
  static bool PlayImpl(std::string_view name, const Vector3* position);
};

}  // namespace zb
