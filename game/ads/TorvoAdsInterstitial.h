#pragma once
// The interstitial unit: a full-screen ad at menu transitions, held back by
// a swallowed first call and a random pause of AdFrequencyMin..Max seconds
// of game time after each ad. Sound is muted while it shows.

#include <memory>
#include <vector>

#include "engine/core/WorldList.h"
#include "game/ads/TorvoAdsUnit.h"

namespace zb::game {

class TorvoAdsInterstitial : public TorvoAdsUnit {
  ZB_COMPONENT(TorvoAdsInterstitial)

 public:
  int AdFrequencyMin = 180;         ///< shortest pause after an ad, game seconds (inclusive)
  int AdFrequencyMax = 300;         ///< longest pause after an ad, game seconds (exclusive)
  bool IgnoreFirstShowCall = true;  ///< swallow this unit's first Show call

  /// The first listed interstitial of the active world, or null.
  static TorvoAdsInterstitial* PrimaryAd() { return All().empty() ? nullptr : All().front(); }
  static const std::vector<TorvoAdsInterstitial*>& All() { return WorldList<TorvoAdsInterstitial>::Active(); }

  bool Loaded() const;
  bool InitAdUnit() override;
  /// True exactly when this call put an ad on screen.
  bool Show();
  bool MeetsTime();
  int WaitTime() const { return m_waitTime; }

  void Update() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 protected:
  void DestroyAdUnit() override;

 private:
  void InitAdInstance();
  void SetupCallbacks(bool on);
  void OnAdClosed();

  std::shared_ptr<InterstitialAd> m_interstitialAd;
  float m_lastAdTime = 0;  ///< game seconds when the last ad showed
  int m_waitTime = 0;      ///< pause required after it, seconds
  float m_cachedAudioListenerVolume = 0;
  bool wasCalledOnce = false;
  bool hasAdClosed = false;
  int64_t m_closedFrame = -1;  ///< the frame the close arrived in
  /// Load callbacks hold this, so a late answer after destruction is dropped.
  std::shared_ptr<TorvoAdsInterstitial*> m_self = std::make_shared<TorvoAdsInterstitial*>(this);
};

}  // namespace zb::game
