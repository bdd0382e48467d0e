/*
 * Keeps a full-screen ad loaded, shows it when the conditions in Show hold, and loads the next one
 * after it closes. The load callback stores the ad, Show mutes the sound and starts it, OnAdClosed
 * leaves a mark, and Update acts on that mark. A failed show takes the same path as a close, so
 * the sound comes back then too.
 */
#include "game/ads/TorvoAdsInterstitial.h"

#include <algorithm>

#include "engine/audio/AudioListener.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"

namespace zb::game {

bool TorvoAdsInterstitial::InitAdUnit() {
  // A unit that is off stops here: it loads nothing and never enters the list that PrimaryAd
  // reads.
  if (!TorvoAdsUnit::InitAdUnit()) return false;
  InitAdInstance();
  WorldList<TorvoAdsInterstitial>::Of(*this).push_back(this);
  SetupCallbacks(true);
  return true;
}

void TorvoAdsInterstitial::InitAdInstance() {
  std::weak_ptr<TorvoAdsInterstitial*> self = m_self;
  AdsSdk::Current().LoadInterstitial(
      AdUnitId, CreateRequest(), [self](std::shared_ptr<InterstitialAd> ad, const std::optional<AdError>& error) {
        auto p = self.lock();
        if (!p) return;
        TorvoAdsInterstitial* unit = *p;
        if (!ad || error) {
          Log::Error("interstitial ad failed to load an ad with error : {}", error ? error->GetMessage() : "");
          return;  // no new load: this unit has no fresh ad for the rest of the run
        }
        unit->m_interstitialAd = std::move(ad);
        unit->SetupCallbacks(true);
      });
}

// Removing before adding keeps one handler per event when a load answers at once, because then
// both the load callback and InitAdUnit call this.
void TorvoAdsInterstitial::SetupCallbacks(bool on) {
  if (!m_interstitialAd) return;
  m_interstitialAd->OnAdFullScreenContentClosed.Remove(this);
  m_interstitialAd->OnAdFullScreenContentFailed.Remove(this);
  if (!on) return;
  m_interstitialAd->OnAdFullScreenContentClosed.Add(this, [this] { OnAdClosed(); });
  m_interstitialAd->OnAdFullScreenContentFailed.Add(this, [this](const AdError&) { OnAdClosed(); });
}

void TorvoAdsInterstitial::OnAdClosed() {
  // Only noted here; the next frame's Update restores the sound and reloads.
  hasAdClosed = true;
  m_closedFrame = Time::FrameCount();
}

void TorvoAdsInterstitial::Update() {
  // A close noted in frame 100 is passed over by an Update in frame 100 and handled in frame 101.
  if (!hasAdClosed || Time::FrameCount() <= m_closedFrame) return;
  hasAdClosed = false;
  AudioListener::SetVolume(m_cachedAudioListenerVolume);
  InitAdInstance();
}

bool TorvoAdsInterstitial::Loaded() const {
  if (HasBeenDisabled || !m_interstitialAd) return false;
  return m_interstitialAd->CanShowAd();
}

bool TorvoAdsInterstitial::MeetsTime() {
  // With an ad at 500 s and a pause of 240, a call at 700 s fails (200) and one at 740 s passes
  // (240). Before the first ad both fields are 0, so the pause holds nothing back.
  float elapsed = static_cast<float>(Time::GameTime()) - m_lastAdTime;
  bool ok = elapsed >= static_cast<float>(m_waitTime);
  Log::Info("MeetsTime {}: {}, waitTime = {}", ok ? "true" : "false", elapsed, m_waitTime);
  return ok;
}

bool TorvoAdsInterstitial::Show() {
  if (IgnoreFirstShowCall && !wasCalledOnce) {
    Log::Info("Skipping first Show() call");
    wasCalledOnce = true;
    return false;
  }
  if (!Loaded()) return false;
  if (!MeetsTime()) return false;
  // Saved before muting and before the show, so that a failure reported at once already finds the
  // volume to restore.
  m_cachedAudioListenerVolume = AudioListener::GetVolume();
  AudioListener::SetVolume(0.0f);
  m_interstitialAd->Show();
  m_lastAdTime = static_cast<float>(Time::GameTime());
  m_waitTime = Random::Range(AdFrequencyMin, AdFrequencyMax);
  return true;
}

void TorvoAdsInterstitial::DestroyAdUnit() {
  if (!m_interstitialAd) return;
  m_interstitialAd->Destroy();
  m_interstitialAd.reset();
}

void TorvoAdsInterstitial::OnDestroy() {
  // Handlers come off before the ad is destroyed, so no event raised by the teardown reaches this
  // unit.
  SetupCallbacks(false);
  std::erase(WorldList<TorvoAdsInterstitial>::Of(*this), this);
  DestroyAdUnit();
  m_self.reset();
}

void TorvoAdsInterstitial::Reflect(FieldVisitor& v) {
  TorvoAdsUnit::Reflect(v);
  v.Field("AdFrequencyMin", AdFrequencyMin);
  v.Field("AdFrequencyMax", AdFrequencyMax);
  v.Field("IgnoreFirstShowCall", IgnoreFirstShowCall);
}

}  // namespace zb::game
