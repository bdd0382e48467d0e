#include "engine/platform/AssetPackages.h"

namespace zb {

// Every asset is on disk from the start.
AssetPackages::State AssetPackages::FileState(const std::filesystem::path&, std::string*) { return State::Ready; }

}  // namespace zb
