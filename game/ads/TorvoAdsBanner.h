#pragma once
// The banner unit: a banner view of the ads service, shown as soon as its
// first ad loads unless the wrapper already counts a banner as visible.

#include <memory>

#include "game/ads/TorvoAdsUnit.h"

namespace zb::game {

class TorvoAdsBanner : public TorvoAdsUnit {
  ZB_COMPONENT(TorvoAdsBanner)

 public:
  enum class EBannerSize { Banner = 0, IABBanner = 1, Leaderboard = 2, MediumRectangle = 3, SmartBanner = 4 };

  EBannerSize BannerSize = EBannerSize::Banner;    ///< 0..4 (any other value: Banner)
  AdPosition BannerPosition = AdPosition::Bottom;  ///< 0 top, 1 bottom, 2..5 corners, 6 centre

  static AdSize SizeFor(EBannerSize size);

  bool InitAdUnit() override;
  /// Show or hide the registered banner; nothing while no banner holds a view.
  static void Show();
  static void Hide();
  static bool IsVisible() { return m_visible; }
  static TorvoAdsBanner* Registered();
  bool HasView() const { return static_cast<bool>(m_bannerView); }

  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

  /// Forgets the shown flag (tests start each run afresh).
  static void ResetStatics() { m_visible = false; }

 protected:
  void DestroyAdUnit() override;

 private:
  void OnAdLoaded();

  std::shared_ptr<BannerView> m_bannerView;
  static inline bool m_visible = false;
};

}  // namespace zb::game
