#pragma once
// Content files for the renderer, found through the data layer's assets
// folder (AssetPaths). Names from content must stay inside that folder.

#include <string>

namespace zb {

/// The existing file for an asset name ("textures/wood.png"), or empty when
/// the name is unsafe (absolute, "..") or no such file exists.
std::string ResolveAssetPath(const std::string& assetName);
/// The system's DejaVuSans, or empty.
std::string SystemFontPath(bool bold = false);

}  // namespace zb
