#pragma once
// The designer's advertising settings, shared by the ads wrapper and the
// consent scene: a data file (assets/ads/TorvoAdsSettings.json).
//
//   {"EnableTestDevices": true, "TestDevices": [], "ShowLiveAds": true}

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zb::game {

struct TorvoAdsSettings {
  bool EnableTestDevices = true;         ///< register TestDevices with the ads and consent services
  std::vector<std::string> TestDevices;  ///< device ids treated as test devices
  bool ShowLiveAds = true;               ///< each unit's live id (true) or its test id (false)

  /// Reads the asset `name` (relative to the assets folder), cached per name.
  /// A missing or broken file logs one line and gives the creation defaults.
  static std::shared_ptr<const TorvoAdsSettings> Load(std::string_view name);
  /// Parses settings text; false (and `error`) on a malformed file.
  static bool Parse(std::string_view json, TorvoAdsSettings& out, std::string& error);
  /// Puts `settings` in the cache under `name` (tests, tools).
  static void Provide(std::string_view name, TorvoAdsSettings settings);
  /// Forgets the cache (tests that rewrite the file).
  static void ClearCache();
};

}  // namespace zb::game
