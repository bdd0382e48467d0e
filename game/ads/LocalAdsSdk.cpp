/*
 * Plays the ad service inside the process: loads answer at once, and shown ads are placeholder
 * cards and strips made from prefabs. The SDK and the ads it hands out hold one Shared block,
 * through which ads read the SDK's switches and raise its counters, and the SDK finds the
 * full-screen ad now showing. Such an ad is loaded, shown once, perhaps earns a reward and is
 * closed, by the card's buttons or by CloseShownAd and EarnReward. The slot for the installed
 * AdsSdk is here too, filled on first use.
 */
#include "game/ads/LocalAdsSdk.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/Prefabs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "game/localisation/Loc.h"

namespace zb::game {

namespace {

std::unique_ptr<AdsSdk>& Installed() {
  static std::unique_ptr<AdsSdk> sdk;
  return sdk;
}

GameObject* FindChild(GameObject* root, std::string_view name) {
  Transform* t = root->transform()->FindDeep(name);
  return t ? t->gameObject() : nullptr;
}

// Null when the root, the child or the component is missing, so callers can treat each part of a
// prefab as optional.
template <typename T>
T* FindIn(GameObject* root, std::string_view name) {
  GameObject* g = root ? FindChild(root, name) : nullptr;
  return g ? g->GetComponent<T>() : nullptr;
}

}  // namespace

// The reference stays good only until SetCurrent swaps the SDK out and the returned owner is
// dropped.
AdsSdk& AdsSdk::Current() {
  auto& sdk = Installed();
  if (!sdk) sdk = std::make_unique<LocalAdsSdk>();
  return *sdk;
}

// Moving out leaves the slot null, so passing null makes the next Current() build a local SDK. A
// caller that ignores the result destroys the old one.
std::unique_ptr<AdsSdk> AdsSdk::SetCurrent(std::unique_ptr<AdsSdk> sdk) {
  auto old = std::move(Installed());
  Installed() = std::move(sdk);
  return old;
}

// =============================================================================
// Ads
// =============================================================================

class LocalFullScreen;

// Held by shared_ptr in the SDK and in each ad, so an ad that outlives the SDK finds a null owner,
// not a dangling pointer. `showing` is weak: being shown does not keep an ad alive.
struct LocalAdsSdk::Shared {
  LocalAdsSdk* owner = nullptr;  ///< null once the SDK is gone
  std::weak_ptr<LocalFullScreen> showing;
};

/// The state both full-screen kinds share: shown once, then closed.
class LocalFullScreen : public std::enable_shared_from_this<LocalFullScreen> {
 public:
  explicit LocalFullScreen(std::shared_ptr<LocalAdsSdk::Shared> s, bool rewarded)
      : m_shared(std::move(s)), m_rewarded(rewarded) {}
  virtual ~LocalFullScreen() { DestroyCard(); }

  bool CanShow() const { return !m_used && !m_destroyed; }
  /// Starts showing; false (and the failed event) when the SDK fails shows.
  bool BeginShow() {
    // Set before the failure test, so a failed show uses the ad up as well and CanShow stays
    // false.
    m_used = true;
    LocalAdsSdk* sdk = m_shared->owner;
    if (sdk && sdk->FailShows) {
      RaiseFailed(AdError{"The ad could not be shown."});
      return false;
    }
    if (sdk) ++sdk->FullScreenShows;
    m_shared->showing = weak_from_this();
    if (sdk && sdk->DrawPlaceholders) MakeCard();
    return true;
  }
  // Clears the record and the card before raising the event, so a closed handler that shows the
  // next ad does not have its record wiped. The comparison with `this` leaves another ad's record
  // alone.
  void Close() {
    if (m_shared->showing.lock().get() == this) m_shared->showing.reset();
    DestroyCard();
    RaiseClosed();
  }
  // False means this kind gives no reward; LocalRewarded overrides it.
  virtual bool Earn(const Reward& r) {
    (void)r;
    return false;
  }
  void MarkDestroyed() {
    m_destroyed = true;
    DestroyCard();
  }

 protected:
  virtual void RaiseClosed() = 0;
  virtual void RaiseFailed(const AdError& e) = 0;

 private:
  void MakeCard() {
    GameObject* card = Prefabs::Instantiate(LocalAdsSdk::kCardPrefab, {}, Quaternion::Identity());
    if (!card) return;  // the ad still "shows"; tests close it by hand
    m_card = card;
    // The handlers hold the ad weakly. A strong pointer would let the card keep alive the ad whose
    // destructor is meant to remove that card.
    std::weak_ptr<LocalFullScreen> self = weak_from_this();
    if (Button* close = FindIn<Button>(card, "BtnClose"))
      close->OnClick.Handlers.Add([self] {
        if (auto s = self.lock()) s->Close();
      });
    Button* reward = FindIn<Button>(card, "BtnReward");
    if (reward && !m_rewarded) reward->gameObject()->SetActive(false);
    if (reward && m_rewarded)
      reward->OnClick.Handlers.Add([self] {
        if (auto s = self.lock()) {
          // Earn has to come before Close, because closing a rewarded ad drops the reward
          // callback. `s` keeps the ad alive through both calls.
          s->Earn(Reward{});
          s->Close();
        }
      });
    if (Label* kind = FindIn<Label>(card, "Kind"))
      kind->SetText(Loc::Text(m_rewarded ? "ads.card.rewarded" : "ads.banner"));
  }
  void DestroyCard() {
    if (GameObject* c = m_card.Get(); c && World::Current()) World::Destroy(c);
    m_card = nullptr;
  }

  std::shared_ptr<LocalAdsSdk::Shared> m_shared;
  bool m_rewarded;
  bool m_used = false;
  bool m_destroyed = false;
  Ref<GameObject> m_card;
};

namespace {

class LocalInterstitial : public InterstitialAd, public LocalFullScreen {
 public:
  explicit LocalInterstitial(std::shared_ptr<LocalAdsSdk::Shared> s) : LocalFullScreen(std::move(s), false) {}
  bool CanShowAd() const override { return CanShow(); }
  void Show() override {
    if (CanShow()) BeginShow();
  }
  void Destroy() override { MarkDestroyed(); }

 protected:
  void RaiseClosed() override { OnAdFullScreenContentClosed(); }
  void RaiseFailed(const AdError& e) override { OnAdFullScreenContentFailed(e); }
};

class LocalRewarded : public RewardedAd, public LocalFullScreen {
 public:
  explicit LocalRewarded(std::shared_ptr<LocalAdsSdk::Shared> s) : LocalFullScreen(std::move(s), true) {}
  bool CanShowAd() const override { return CanShow(); }
  void Show(std::function<void(const Reward&)> onEarned) override {
    if (!CanShow()) return;
    m_onEarned = std::move(onEarned);
    BeginShow();
  }
  // True even when no callback was given: it tells that the ad is of the rewarded kind. The
  // callback stays set until the ad closes.
  bool Earn(const Reward& r) override {
    if (m_onEarned) m_onEarned(r);
    return true;
  }

 protected:
  void RaiseClosed() override {
    // Frees the callback and what it captured before the closed handlers run.
    m_onEarned = nullptr;
    OnAdFullScreenContentClosed();
  }
  void RaiseFailed(const AdError& e) override { OnAdFullScreenContentFailed(e); }

 private:
  std::function<void(const Reward&)> m_onEarned;
};

class LocalBanner : public BannerView {
 public:
  LocalBanner(std::shared_ptr<LocalAdsSdk::Shared> s, std::string id, AdSize size, AdPosition pos)
      : m_shared(std::move(s)), m_id(std::move(id)), m_size(size), m_pos(pos) {}
  ~LocalBanner() override { Destroy(); }
  void LoadAd(const AdRequest& request) override {
    LocalAdsSdk* sdk = m_shared->owner;
    // Recorded before the checks, so Loads lists requests that fail too.
    if (sdk) sdk->Loads.push_back({"banner", m_id, request});
    if (m_destroyed || (sdk && sdk->FailLoads)) return;  // a banner has no failure event
    m_loaded = true;
    OnBannerAdLoaded();
  }
  // Does nothing until a load has succeeded. The strip is made on the first show that draws
  // placeholders, then only switched on and off.
  void Show() override {
    if (m_destroyed || !m_loaded) return;
    LocalAdsSdk* sdk = m_shared->owner;
    if (sdk) ++sdk->BannerShows;
    if (!m_strip.Get() && sdk && sdk->DrawPlaceholders) MakeStrip();
    if (GameObject* g = m_strip.Get()) g->SetActive(true);
  }
  void Hide() override {
    if (LocalAdsSdk* sdk = m_shared->owner) ++sdk->BannerHides;
    if (GameObject* g = m_strip.Get()) g->SetActive(false);
  }
  // Can run twice, by hand and from the destructor; the second time m_strip is already null. Later
  // loads raise no event and later shows do nothing.
  void Destroy() override {
    m_destroyed = true;
    if (GameObject* g = m_strip.Get(); g && World::Current()) World::Destroy(g);
    m_strip = nullptr;
  }

 private:
  void MakeStrip() {
    GameObject* strip = Prefabs::Instantiate(LocalAdsSdk::kBannerPrefab, {}, Quaternion::Identity());
    if (!strip) return;
    // The banner lives as long as the wrapper that shows it, across scene
    // changes, not with the scene that happened to be up.
    if (World* w = World::Current()) w->DontDestroyOnLoad(strip);
    m_strip = strip;
    if (RectTransform* rt = FindIn<RectTransform>(strip, "Strip")) {
      // Anchor the strip where the SDK position says; sizes are reference pixels x 2.
      float x = 0.5f, y = 0.0f;
      // Bottom falls to the default and keeps the starting (0.5, 0), the middle of the lower edge;
      // Top changes only y, giving (0.5, 1).
      switch (m_pos) {
        case AdPosition::Top: y = 1; break;
        case AdPosition::TopLeft:
          x = 0;
          y = 1;
          break;
        case AdPosition::TopRight:
          x = 1;
          y = 1;
          break;
        case AdPosition::BottomLeft: x = 0; break;
        case AdPosition::BottomRight: x = 1; break;
        case AdPosition::Center: y = 0.5f; break;
        default: break;
      }
      // One point serves as both anchors and pivot, so with a zero offset the strip sits flush
      // with its edge or corner. A 320 x 50 banner becomes 640 x 100; a smart one of that height
      // becomes 1920 x 100.
      rt->AnchorMin = rt->AnchorMax = rt->Pivot = {x, y};
      rt->AnchoredPosition = {0, 0};
      rt->SizeDelta = {m_size.Smart ? 1920.0f : float(m_size.Width) * 2.0f, float(m_size.Height) * 2.0f};
    }
  }

  std::shared_ptr<LocalAdsSdk::Shared> m_shared;
  std::string m_id;
  AdSize m_size;
  AdPosition m_pos;
  bool m_loaded = false;
  bool m_destroyed = false;
  Ref<GameObject> m_strip;
};

}  // namespace

// =============================================================================
// LocalAdsSdk
// =============================================================================

LocalAdsSdk::LocalAdsSdk() : m_shared(std::make_shared<Shared>()) { m_shared->owner = this; }
// Ads may still hold the Shared block; a null owner makes them skip the counters and switches from
// here on.
LocalAdsSdk::~LocalAdsSdk() { m_shared->owner = nullptr; }

// `onDone` runs before this returns, so the caller's state must be ready beforehand.
void LocalAdsSdk::Initialize(std::function<void()> onDone) {
  Initialized = true;
  if (onDone) onDone();
}

std::shared_ptr<BannerView> LocalAdsSdk::CreateBannerView(const std::string& adUnitId, AdSize size,
                                                          AdPosition position) {
  ++BannersCreated;
  return std::make_shared<LocalBanner>(m_shared, adUnitId, size, position);
}

// `onLoaded` runs inside this call and gets either an ad or an error, never both. make_shared
// matters: the ad later takes a weak pointer to itself.
void LocalAdsSdk::LoadInterstitial(const std::string& adUnitId, const AdRequest& request,
                                   LoadCallback<InterstitialAd> onLoaded) {
  Loads.push_back({"interstitial", adUnitId, request});
  if (!onLoaded) return;
  if (FailLoads)
    onLoaded(nullptr, AdError{"No fill."});
  else
    onLoaded(std::make_shared<LocalInterstitial>(m_shared), std::nullopt);
}

void LocalAdsSdk::LoadRewarded(const std::string& adUnitId, const AdRequest& request,
                               LoadCallback<RewardedAd> onLoaded) {
  Loads.push_back({"rewarded", adUnitId, request});
  if (!onLoaded) return;
  if (FailLoads)
    onLoaded(nullptr, AdError{"No fill."});
  else
    onLoaded(std::make_shared<LocalRewarded>(m_shared), std::nullopt);
}

// The local shared_ptr keeps the ad alive while its closed handlers run, even if they drop the
// last other reference.
bool LocalAdsSdk::CloseShownAd() {
  std::shared_ptr<LocalFullScreen> ad = m_shared->showing.lock();
  if (!ad) return false;
  ad->Close();
  return true;
}

// False when nothing is showing or the ad is an interstitial. The ad stays open; CloseShownAd ends
// it.
bool LocalAdsSdk::EarnReward(const Reward& reward) {
  std::shared_ptr<LocalFullScreen> ad = m_shared->showing.lock();
  return ad && ad->Earn(reward);
}

// Also turns false when the holders let go of the ad without closing it.
bool LocalAdsSdk::IsShowingFullScreen() const { return !m_shared->showing.expired(); }

}  // namespace zb::game
