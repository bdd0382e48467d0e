/*
 * Keeps a rewarded video loaded, plays it on request and passes the reward on. RequestVideoAd
 * stores the ad, Show keeps the caller's callback and starts the video, RecordReward notes what
 * was earned, and Update delivers it. Closing starts the next load on its own path, so replacing
 * the ad does not disturb a reward still waiting for Update.
 */
#include "game/ads/TorvoAdsRewardedVideo.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "game/WorldInstance.h"

namespace zb::game {

TorvoAdsRewardedVideo* TorvoAdsRewardedVideo::PrimaryAd() { return WorldInstance<TorvoAdsRewardedVideo>::Get(); }

bool TorvoAdsRewardedVideo::InitAdUnit() {
  // The start-up pass has already tested this flag when it calls here, so the value matters only
  // to later DisableAdUnit calls.
  CanBeDisabled = true;
  if (!TorvoAdsUnit::InitAdUnit()) return false;
  // A second unit gets its id but requests no ad, so its Show returns false. A disabled unit has
  // already returned above and does not take the slot.
  if (WorldInstance<TorvoAdsRewardedVideo>::HeldByOther(this)) {
    Log::Error("TorvoAdsRewardedVideo: Only one instance allowed.");
    return false;
  }
  WorldInstance<TorvoAdsRewardedVideo>::Claim(this);
  RequestVideoAd();
  return true;
}

void TorvoAdsRewardedVideo::RequestVideoAd() {
  std::weak_ptr<TorvoAdsRewardedVideo*> self = m_self;
  AdsSdk::Current().LoadRewarded(
      AdUnitId, CreateRequest(), [self](std::shared_ptr<RewardedAd> ad, const std::optional<AdError>& error) {
        auto p = self.lock();
        if (!p) return;
        TorvoAdsRewardedVideo* unit = *p;
        if (!ad || error) {
          Log::Error("interstitial ad failed to load an ad with error : {}", error ? error->GetMessage() : "");
          return;
        }
        unit->rewardedAd = std::move(ad);
        unit->SetupCallbacks(true);
      });
}

void TorvoAdsRewardedVideo::SetupCallbacks(bool on) {
  if (!rewardedAd) {
    Log::Error("rewardedAd is null");
    return;
  }
  // Nothing is removed before adding, so this must run with true only once per ad; the load
  // callback is the one place that does so.
  if (on) {
    rewardedAd->OnAdFullScreenContentFailed.Add(this,
                                                [this](const AdError& e) { HandleRewardBasedVideoFailedToLoad(e); });
    rewardedAd->OnAdFullScreenContentClosed.Add(this, [this] { OnAdClosed(); });
  } else {
    rewardedAd->OnAdFullScreenContentFailed.Remove(this);
    rewardedAd->OnAdFullScreenContentClosed.Remove(this);
  }
}

bool TorvoAdsRewardedVideo::Loaded() const {
  if (HasBeenDisabled || !rewardedAd) return false;
  return rewardedAd->CanShowAd();
}

bool TorvoAdsRewardedVideo::Show(OnRewardedCallback onRewardDel) {
  if (HasBeenDisabled || !rewardedAd || !rewardedAd->CanShowAd()) return false;
  // Stored only after the checks, so a refused call leaves an earlier callback in place while its
  // reward waits.
  m_onRewardDel = std::move(onRewardDel);
  if (rewardedAd->CanShowAd()) {
    std::weak_ptr<TorvoAdsRewardedVideo*> self = m_self;
    rewardedAd->Show([self](const Reward& r) {
      if (auto p = self.lock()) (*p)->RecordReward(nullptr, r);
    });
  }
  return true;
}

void TorvoAdsRewardedVideo::RecordReward(Object* sender, const Reward& reward) {
  // Only noted: the game's callback runs on the next frame's Update.
  delayedCallHolder = DelayedCallHolder{sender, reward};
  hasDelayedCallHolder = true;
  m_rewardFrame = Time::FrameCount();
}

void TorvoAdsRewardedVideo::OnAdClosed() {
  if (rewardedAd) SetupCallbacks(false);
  RequestVideoAd();  // the used ad stays held until the new one replaces it
}

void TorvoAdsRewardedVideo::HandleRewardBasedVideoFailedToLoad(const AdError& error) {
  Log::Error("Rewarded interstitial ad failed to open full screen content with error : {}", error.GetMessage());
}

void TorvoAdsRewardedVideo::Update() {
  // A reward recorded in frame 200 is delivered by the first Update from frame 201 on.
  if (!hasDelayedCallHolder || Time::FrameCount() <= m_rewardFrame) return;
  hasDelayedCallHolder = false;
  // Moved out and cleared before the call, so the callback may itself call Show and the new
  // callback it stores is not wiped afterwards.
  OnRewardedCallback cb = std::move(m_onRewardDel);
  m_onRewardDel = nullptr;
  DelayedCallHolder holder = delayedCallHolder;
  delayedCallHolder = {};
  if (cb) cb(holder.sender, holder.args);
  Log::Info("Reward!");
}

void TorvoAdsRewardedVideo::OnDestroy() {
  SetupCallbacks(false);
  WorldInstance<TorvoAdsRewardedVideo>::Release(this);
  // From here on the lock in a pending load or reward callback fails, so a late answer does not
  // touch this unit.
  m_self.reset();
}

}  // namespace zb::game
