#pragma once
// The advertising service the ads wrapper talks to. The game uses one
// installed implementation (AdsSdk::Current()); the local one (LocalAdsSdk)
// is installed when nothing else is.
//
// Events (loaded, closed, failed, reward) may come from any point of the
// frame; the units only note them and act in their own Update.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Delegate.h"

namespace zb::game {

struct AdError {
  std::string Message;
  const std::string& GetMessage() const { return Message; }
};

struct Reward {
  std::string Type = "points";
  double Amount = 1;
};

/// A request: keywords and extra key/value texts, built fresh for every load.
struct AdRequest {
  std::vector<std::string> Keywords;
  std::vector<std::pair<std::string, std::string>> Extras;

  AdRequest& AddKeyword(std::string k) {
    Keywords.push_back(std::move(k));
    return *this;
  }
  AdRequest& AddExtra(std::string key, std::string value) {
    Extras.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  /// The value of an extra, or null.
  const std::string* Extra(const std::string& key) const {
    for (auto& e : Extras)
      if (e.first == key) return &e.second;
    return nullptr;
  }
};

struct RequestConfiguration {
  std::vector<std::string> TestDeviceIds;
};

enum class AdPosition { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5, Center = 6 };

struct AdSize {
  int Width = 320;  ///< device-independent pixels; the smart size fills the screen width
  int Height = 50;
  bool Smart = false;  ///< adapts to the screen width
};

class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Destroy() = 0;
  zb::Delegate<> OnBannerAdLoaded;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual bool CanShowAd() const = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;
  zb::Delegate<> OnAdFullScreenContentClosed;
  zb::Delegate<const AdError&> OnAdFullScreenContentFailed;
};

class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  virtual bool CanShowAd() const = 0;
  /// Plays the video; `onEarned` runs when the player earns the reward.
  virtual void Show(std::function<void(const Reward&)> onEarned) = 0;
  zb::Delegate<> OnAdFullScreenContentClosed;
  zb::Delegate<const AdError&> OnAdFullScreenContentFailed;
};

class AdsSdk {
 public:
  template <typename Ad>
  using LoadCallback = std::function<void(std::shared_ptr<Ad>, const std::optional<AdError>&)>;

  virtual ~AdsSdk() = default;
  virtual void Initialize(std::function<void()> onDone) = 0;
  virtual void SetRequestConfiguration(const RequestConfiguration& config) = 0;
  virtual std::shared_ptr<BannerView> CreateBannerView(const std::string& adUnitId, AdSize size,
                                                       AdPosition position) = 0;
  virtual void LoadInterstitial(const std::string& adUnitId, const AdRequest& request,
                                LoadCallback<InterstitialAd> onLoaded) = 0;
  virtual void LoadRewarded(const std::string& adUnitId, const AdRequest& request,
                            LoadCallback<RewardedAd> onLoaded) = 0;

  /// The installed SDK (a fresh local one when none was installed).
  static AdsSdk& Current();
  /// Installs `sdk` (null: a fresh local one next time); returns the old one.
  static std::unique_ptr<AdsSdk> SetCurrent(std::unique_ptr<AdsSdk> sdk);
};

}  // namespace zb::game
