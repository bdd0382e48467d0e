/*
 * Turns asset names and the bold choice into file paths, with an empty string when no file is
 * found.
 */
#include "engine/render/AssetPath.h"

#include <filesystem>

#include "engine/data/AssetPaths.h"

namespace zb {
namespace fs = std::filesystem;

std::string ResolveAssetPath(const std::string& assetName) {
  if (!AssetPaths::IsSafeRelative(assetName)) return {};
  fs::path p = AssetPaths::Resolve(AssetPaths::Root(), assetName);
  std::error_code ec;
  // The error_code overload answers false instead of throwing; a directory also gives an empty
  // string.
  return !p.empty() && fs::is_regular_file(p, ec) ? p.string() : std::string{};
}

std::string SystemFontPath(bool bold) {
  std::error_code ec;
  fs::path sys = fs::path("/usr/share/fonts/truetype/dejavu") / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
  return fs::exists(sys, ec) ? sys.string() : std::string{};
}

}  // namespace zb
