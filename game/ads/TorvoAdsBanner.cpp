/*
 * Runs a banner view from creation to teardown. InitAdUnit registers the unit, creates the view
 * and starts the load, and the loaded event puts the view on screen. The static Show and Hide work
 * on the registered unit. They share one static flag with OnAdLoaded, so the flag outlives both
 * the view and the unit that set it.
 */
#include "game/ads/TorvoAdsBanner.h"

#include "game/WorldInstance.h"

namespace zb::game {

AdSize TorvoAdsBanner::SizeFor(EBannerSize size) {
  switch (size) {
    case EBannerSize::IABBanner: return {468, 60, false};
    case EBannerSize::Leaderboard: return {728, 90, false};
    case EBannerSize::MediumRectangle: return {300, 250, false};
    case EBannerSize::SmartBanner: return {0, 50, true};
    default: return {320, 50, false};
  }
}

TorvoAdsBanner* TorvoAdsBanner::Registered() { return WorldInstance<TorvoAdsBanner>::Get(); }

bool TorvoAdsBanner::InitAdUnit() {
  WorldInstance<TorvoAdsBanner>::Replace(this);  // even when the unit turns out to be off
  if (!TorvoAdsUnit::InitAdUnit()) return false;
  m_bannerView = AdsSdk::Current().CreateBannerView(AdUnitId, SizeFor(BannerSize), BannerPosition);
  // Subscribed before the load, so an answer that comes at once is not missed.
  m_bannerView->OnBannerAdLoaded.Remove(this);
  m_bannerView->OnBannerAdLoaded.Add(this, [this] { OnAdLoaded(); });
  m_bannerView->LoadAd(CreateRequest());
  return true;
}

void TorvoAdsBanner::OnAdLoaded() {
  // Further load events on a shown banner end here. After Hide the flag is false, so the next load
  // event shows the banner again.
  if (m_visible || !m_bannerView) return;
  m_bannerView->Show();
  m_visible = true;
}

void TorvoAdsBanner::Show() {
  TorvoAdsBanner* b = Registered();
  if (m_visible || !b) return;
  // The flag changes only along with a real view; a Show that comes too early leaves it false, and
  // OnAdLoaded can still show the banner.
  if (b->m_bannerView) {
    b->m_bannerView->Show();
    m_visible = true;
  }
}

void TorvoAdsBanner::Hide() {
  TorvoAdsBanner* b = Registered();
  if (!m_visible || !b) return;
  if (b->m_bannerView) {
    b->m_bannerView->Hide();
    m_visible = false;
  }
}

void TorvoAdsBanner::DestroyAdUnit() {
  if (!m_bannerView) return;
  m_bannerView->OnBannerAdLoaded.Remove(this);
  m_bannerView->Destroy();
  m_bannerView.reset();
  // m_visible stays: the wrapper still counts the banner as shown.
}

void TorvoAdsBanner::OnDestroy() {
  DestroyAdUnit();
  WorldInstance<TorvoAdsBanner>::Release(this);
}

void TorvoAdsBanner::Reflect(FieldVisitor& v) {
  TorvoAdsUnit::Reflect(v);
  v.Field("BannerSize", BannerSize);
  v.Field("BannerPosition", BannerPosition);
}

}  // namespace zb::game
