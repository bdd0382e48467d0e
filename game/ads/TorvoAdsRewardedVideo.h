#pragma once
// The rewarded-video unit: plays a video on the player's request and hands
// the reward to the caller's callback in the frame after it was earned.

#include <functional>
#include <memory>

#include "game/ads/TorvoAdsUnit.h"

namespace zb::game {

class TorvoAdsRewardedVideo : public TorvoAdsUnit {
  ZB_COMPONENT(TorvoAdsRewardedVideo)

 public:
  /// Receives a sender (always null from this unit) and the reward record.
  using OnRewardedCallback = std::function<void(Object* sender, const Reward& args)>;
  struct DelayedCallHolder {
    Object* sender = nullptr;
    Reward args;
  };

  static TorvoAdsRewardedVideo* PrimaryAd();

  bool Loaded() const;
  bool InitAdUnit() override;
  /// True when the video is being shown; the callback runs once, a frame
  /// after the reward, and only if the player earns it.
  bool Show(OnRewardedCallback onRewardDel);
  void HandleRewardBasedVideoFailedToLoad(const AdError& error);

  void Update() override;
  void OnDestroy() override;

 private:
  void RequestVideoAd();
  void SetupCallbacks(bool on);
  void OnAdClosed();
  void RecordReward(Object* sender, const Reward& reward);

  std::shared_ptr<RewardedAd> rewardedAd;
  OnRewardedCallback m_onRewardDel;
  DelayedCallHolder delayedCallHolder;
  bool hasDelayedCallHolder = false;
  int64_t m_rewardFrame = -1;  ///< the frame the reward was recorded in
  std::shared_ptr<TorvoAdsRewardedVideo*> m_self = std::make_shared<TorvoAdsRewardedVideo*>(this);
};

}  // namespace zb::game
