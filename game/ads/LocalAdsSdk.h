#pragma once
// The advertising service of our own, for tests and the demo mode. Loads
// complete at once, or fail when FailLoads is set; a show fails when
// FailShows is set. With DrawPlaceholders the game draws what is shown: a
// full-screen card (prefab "UI_AdsPlaceholder", buttons "BtnClose" and, for
// rewarded videos, "BtnReward") and a banner strip ("UI_AdsBanner"). Tests
// drive a shown ad with CloseShownAd() and EarnReward().

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "game/ads/AdsSdk.h"

namespace zb {
class GameObject;
}

namespace zb::game {

class LocalAdsSdk : public AdsSdk {
 public:
  static constexpr const char* kCardPrefab = "UI_AdsPlaceholder";
  static constexpr const char* kBannerPrefab = "UI_AdsBanner";

  bool FailLoads = false;         ///< every load answers with an error
  bool FailShows = false;         ///< every full-screen show reports a failure instead
  bool DrawPlaceholders = false;  ///< draw shown ads as game UI (demo mode)

  void Initialize(std::function<void()> onDone) override;
  void SetRequestConfiguration(const RequestConfiguration& config) override { Configuration = config; }
  std::shared_ptr<BannerView> CreateBannerView(const std::string& adUnitId, AdSize size, AdPosition position) override;
  void LoadInterstitial(const std::string& adUnitId, const AdRequest& request,
                        LoadCallback<InterstitialAd> onLoaded) override;
  void LoadRewarded(const std::string& adUnitId, const AdRequest& request, LoadCallback<RewardedAd> onLoaded) override;

  /// Closes the full-screen ad on screen (the player's close); false if none.
  bool CloseShownAd();
  /// The player earned the shown rewarded video's reward; false if none shows.
  bool EarnReward(const Reward& reward = {});
  bool IsShowingFullScreen() const;

  // What the wrapper asked for (tests).
  struct LoadRecord {
    std::string kind;  ///< "banner", "interstitial", "rewarded"
    std::string adUnitId;
    AdRequest request;
  };
  bool Initialized = false;
  RequestConfiguration Configuration;
  std::vector<LoadRecord> Loads;
  int BannersCreated = 0;
  int BannerShows = 0;  ///< banner views put on screen
  int BannerHides = 0;
  int FullScreenShows = 0;

  /// State shared with the ads it made (they may outlive a replaced SDK).
  struct Shared;

  LocalAdsSdk();
  ~LocalAdsSdk() override;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace zb::game
