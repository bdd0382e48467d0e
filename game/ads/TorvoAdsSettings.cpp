/*
 * Turns settings text into a struct and caches the result by asset name. Load asks the cache
 * first, then reads and parses. The defaults used after a failure are cached as well, so later
 * calls neither read nor log again until Provide or ClearCache changes the entry. Settings already
 * handed out stay as they were, since both only swap or drop the cache's own pointer.
 */
#include "game/ads/TorvoAdsSettings.h"

#include <map>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/data/AssetPaths.h"

namespace zb::game {
namespace {

// The transparent comparator lets Load search with a string_view without building a string.
std::map<std::string, std::shared_ptr<const TorvoAdsSettings>, std::less<>>& Cache() {
  static std::map<std::string, std::shared_ptr<const TorvoAdsSettings>, std::less<>> c;
  return c;
}

}  // namespace

bool TorvoAdsSettings::Parse(std::string_view text, TorvoAdsSettings& out, std::string& error) {
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // line tests.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "not a JSON object";
    return false;
  }
  // Filled on the side, so a failure leaves `out` untouched. Absent keys keep their defaults:
  // {"ShowLiveAds": false} still gives EnableTestDevices true and an empty list.
  TorvoAdsSettings s;
  if (auto it = j.find("EnableTestDevices"); it != j.end()) {
    if (!it->is_boolean()) return error = "EnableTestDevices: expected true or false", false;
    s.EnableTestDevices = it->get<bool>();
  }
  if (auto it = j.find("ShowLiveAds"); it != j.end()) {
    if (!it->is_boolean()) return error = "ShowLiveAds: expected true or false", false;
    s.ShowLiveAds = it->get<bool>();
  }
  if (auto it = j.find("TestDevices"); it != j.end()) {
    if (!it->is_array()) return error = "TestDevices: expected a list of texts", false;
    for (auto& d : *it) {
      if (!d.is_string()) return error = "TestDevices: expected a list of texts", false;
      s.TestDevices.push_back(d.get<std::string>());
    }
  }
  out = std::move(s);
  return true;
}

std::shared_ptr<const TorvoAdsSettings> TorvoAdsSettings::Load(std::string_view name) {
  auto& cache = Cache();
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  auto s = std::make_shared<TorvoAdsSettings>();
  std::string text, error;
  if (!AssetPaths::ReadText(name, text, error)) {
    Log::Error("Ads settings {}: {}; using the defaults.", AssetPaths::Quote(name), error);
  } else if (!Parse(text, *s, error)) {
    Log::Error("Ads settings {}: {}; using the defaults.", AssetPaths::Quote(name), error);
    *s = TorvoAdsSettings{};
  }
  cache.emplace(std::string(name), s);
  return s;
}

void TorvoAdsSettings::Provide(std::string_view name, TorvoAdsSettings settings) {
  Cache()[std::string(name)] = std::make_shared<TorvoAdsSettings>(std::move(settings));
}

void TorvoAdsSettings::ClearCache() { Cache().clear(); }

}  // namespace zb::game
