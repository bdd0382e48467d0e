/*
 * Holds a table of named sound items and turns a play request into a one-shot on the current
 * device. Items arrive from JSON, checked by ReadItem(), or directly through AddItem(). PlayImpl()
 * finds the item, draws a clip and a pitch, fetches the clip from the library and hands the filled
 * shot to the device. The table, the warning records, the global volume and the random generator
 * live in one process-wide state, which outlasts any single device.
 */
#include "engine/audio/AudioToolkit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"

namespace zb {
namespace {

struct ToolkitState {
  // The transparent comparator lets FindItem() search with a string_view without building a
  // string.
  std::map<std::string, AudioItem, std::less<>> items;
  std::set<std::string, std::less<>> warnedUnknown;
  std::set<std::string, std::less<>> warnedStereo;  ///< 3D items with a stereo clip
  float globalVolume = 1.0f;
  // The fixed seed gives the same picks in each run until Seed() is called.
  std::mt19937_64 rng{0x5eedu};
};
ToolkitState& State() {
  static ToolkitState s;
  return s;
}

// Fills `out` from defaults plus the keys present. An unknown key is an error, so a misspelt
// setting is reported instead of being ignored. On failure `out` may be half filled, and the
// caller must drop it.
bool ReadItem(const std::string& name, const nlohmann::json& j, AudioItem& out, std::string& error) {
  auto bad = [&](const std::string& what) {
    error = "item \"" + name + "\": " + what;
    return false;
  };
  if (!j.is_object()) return bad("expected an object");
  out = AudioItem{};
  out.name = name;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& v = it.value();
    if (key == "clips" || key == "clip") {
      if (v.is_string())
        out.clips = {v.get<std::string>()};
      else if (v.is_array()) {
        for (auto& c : v) {
          if (!c.is_string() || c.get<std::string>().empty()) return bad("\"clips\" must hold clip names");
          out.clips.push_back(c.get<std::string>());
        }
      } else {
        return bad("\"clips\" must be a name or a list of names");
      }
    } else if (key == "volume") {
      if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1) return bad("\"volume\" must be 0..1");
      out.volume = v.get<float>();
    } else if (key == "pitch") {
      if (v.is_number()) {
        out.pitchMin = out.pitchMax = v.get<float>();
      } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
        out.pitchMin = v[0].get<float>();
        out.pitchMax = v[1].get<float>();
      } else {
        return bad("\"pitch\" must be a number or [min, max]");
      }
      // Two outer bounds and the order confine both values: [0.9, 1.1] passes, [1.2, 0.8] fails.
      if (!(out.pitchMin >= 0.05f && out.pitchMax <= 8.0f && out.pitchMin <= out.pitchMax))
        return bad("\"pitch\" must lie in 0.05..8 with min <= max");
    } else if (key == "spatial") {
      if (!v.is_boolean()) return bad("\"spatial\" must be true or false");
      out.spatial = v.get<bool>();
    } else if (key == "category") {
      if (!v.is_string()) return bad("\"category\" must be a string");
      out.category = v.get<std::string>();
    } else if (key == "minDistance" || key == "maxDistance") {
      if (!v.is_number() || v.get<double>() <= 0) return bad("\"" + key + "\" must be a positive number");
      (key == "minDistance" ? out.minDistance : out.maxDistance) = v.get<float>();
    } else {
      return bad("unknown key \"" + key + "\"");
    }
  }
  if (out.clips.empty()) return bad("no clips");
  // Compared after the loop because either distance may come from the defaults: a lone minDistance
  // of 60 fails against the default maxDistance of 50.
  if (out.maxDistance < out.minDistance) return bad("\"maxDistance\" is below \"minDistance\"");
  return true;
}

}  // namespace

bool AudioToolkit::LoadItemsFromText(std::string_view text, std::string* error) {
  std::string why;
  auto fail = [&](std::string msg) {
    if (error) *error = std::move(msg);
    return false;
  };
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("not valid JSON");
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_object())
    return fail("expected an object with \"items\"");
  // Items are gathered in a local map and moved in only when all have passed, so one bad item
  // leaves the old table whole.
  std::map<std::string, AudioItem, std::less<>> items;
  for (auto it = doc["items"].begin(); it != doc["items"].end(); ++it) {
    AudioItem item;
    if (!ReadItem(it.key(), it.value(), item, why)) return fail(why);
    items.emplace(it.key(), std::move(item));
  }
  State().items = std::move(items);
  // Names that are still missing from the new table will warn once more.
  State().warnedUnknown.clear();
  return true;
}

bool AudioToolkit::LoadItems(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Log::Error("Audio items {}: cannot open", file.string());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string error;
  if (!LoadItemsFromText(ss.str(), &error)) {
    Log::Error("Audio items {}: {}", file.string(), error);
    return false;
  }
  return true;
}

// Adds an item or overwrites the one with the same name. ReadItem()'s checks are not run here, so
// the caller must supply at least one clip and values within the documented ranges.
void AudioToolkit::AddItem(AudioItem item) {
  std::string name = item.name;
  State().warnedUnknown.erase(name);
  State().items[name] = std::move(item);
}

void AudioToolkit::ClearItems() {
  State().items.clear();
  State().warnedUnknown.clear();
}

// The pointer leads into the table itself: it dangles once the table is cleared or reloaded, and
// adding the same name again changes what it shows.
const AudioItem* AudioToolkit::FindItem(std::string_view name) {
  auto it = State().items.find(name);
  return it == State().items.end() ? nullptr : &it->second;
}

std::vector<std::string> AudioToolkit::ItemNames() {
  std::vector<std::string> out;
  for (auto& [name, item] : State().items) out.push_back(name);
  return out;
}

bool AudioToolkit::Play(std::string_view name) { return PlayImpl(name, nullptr); }
bool AudioToolkit::Play(std::string_view name, const Vector3& position) { return PlayImpl(name, &position); }

bool AudioToolkit::PlayImpl(std::string_view name, const Vector3* position) {
  ToolkitState& s = State();
  const AudioItem* item = FindItem(name);
  if (!item) {
    // emplace reports true only for a newly added name, which limits the warning to one per name.
    if (s.warnedUnknown.emplace(name).second) Log::Warning("Audio item \"{}\" does not exist", name);
    return false;
  }
  // Draw both numbers every time so the sequence does not depend on whether
  // a device exists.
  const size_t clipIndex = static_cast<size_t>(UniformBelow(s.rng, item->clips.size()));
  // For a range of 0.9 to 1.1, a draw of 0.25 gives 0.95.
  const float pitch = item->pitchMin + (item->pitchMax - item->pitchMin) * UniformUnit(s.rng);

  AudioDevice* device = AudioDevice::Current();
  if (!device) return false;
  OneShot shot;
  shot.clip = AudioClipLibrary::Get(item->clips[clipIndex]);
  if (!shot.clip) return false;
  // The name is recorded last in the chain, so only 3D items that drew a clip that isn't mono
  // enter the set.
  if (item->spatial && shot.clip->Channels() != 1 && s.warnedStereo.emplace(item->name).second)
    Log::Warning("Audio item \"{}\": clip \"{}\" is stereo and plays 2D; 3D items need mono clips", item->name,
                 shot.clip->Name());
  // Only the item's own volume goes in here, because the device multiplies by the global one: 0.5
  // under a global 0.4 is heard at 0.2.
  shot.gain = item->volume;
  shot.pitch = pitch;
  shot.spatial = item->spatial && position;
  if (position) shot.position = *position;
  shot.minDistance = item->minDistance;
  shot.maxDistance = item->maxDistance;
  // A device opened after the last SetGlobalVolume() starts at its own default of 1, so the stored
  // volume is passed on before each shot.
  device->SetOneShotVolume(s.globalVolume);
  return device->PlayOneShot(shot);
}

void AudioToolkit::SetGlobalVolume(float volume) {
  // Stored even when there is no device; AudioSource also reads this value for sources that opt
  // in.
  State().globalVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (AudioDevice* d = AudioDevice::Current()) d->SetOneShotVolume(State().globalVolume);
}

float AudioToolkit::GlobalVolume() { return State().globalVolume; }

void AudioToolkit::Seed(uint64_t seed) { State().rng.seed(seed); }

}  // namespace zb
