/*
 * Registers the ads wrapper, its unit type and the banner, interstitial and rewarded units;
 * RegisterGameComponents calls it along with the other game lists.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/ads/TorvoAds.h"
#include "game/ads/TorvoAdsBanner.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/ads/TorvoAdsRewardedVideo.h"
#include "game/ads/TorvoAdsUnit.h"

namespace zb::game {

void RegisterAdsComponents(ComponentRegistry& r) {
  r.Register<TorvoAds>();
  r.Register<TorvoAdsUnit>();
  r.Register<TorvoAdsBanner>();
  r.Register<TorvoAdsInterstitial>();
  r.Register<TorvoAdsRewardedVideo>();
}

}  // namespace zb::game
