#pragma once
// The base of every ad unit: picks the unit's id for the platform, builds
// every ad request with the player's age, and can be switched off for good.
// Units sit on child objects of the TorvoAds wrapper.

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "game/ads/AdsSdk.h"

namespace zb::game {

class TorvoAdsUnit : public Behaviour {
  ZB_COMPONENT(TorvoAdsUnit)

 public:
  enum class EEPlatform { None = 0, Android = 1, iOS = 2 };
  /// The platform the game is built for.
  static constexpr EEPlatform kBuildPlatform = EEPlatform::Android;

  struct AdUnitInfo {
    EEPlatform platform = EEPlatform::None;
    std::string AdUnitLiveId;  ///< the id for real ads
    std::string AdUnitTestId;  ///< the id for test ads
    /// Scene files write an entry as "Android|live-id|test-id".
    static AdUnitInfo FromText(const std::string& text);
    std::string ToText() const;
  };

  std::vector<AdUnitInfo> AdUnits;  ///< unit ids per platform

  TorvoAdsUnit() { CanBeDisabled = true; }

  /// Resolves AdUnitId; true while the unit is usable.
  virtual bool InitAdUnit();
  /// Switches this unit off for the rest of the run (when it may be).
  void DisableAdUnit();

  const std::string& GetAdUnitId() const { return AdUnitId; }
  bool GetCanBeDisabled() const { return CanBeDisabled; }
  void SetCanBeDisabled(bool on) { CanBeDisabled = on; }
  bool GetHasBeenDisabled() const { return HasBeenDisabled; }

  /// The request every load uses: keyword "game", extras "age" and, at 15
  /// or younger, "npa" = "1" (non-personalised ads).
  static AdRequest CreateRequest();

  void Reflect(FieldVisitor& v) override;

 protected:
  friend class TorvoAds;
  virtual void DestroyAdUnit() {}

  std::string AdUnitId;
  bool CanBeDisabled = true;
  bool HasBeenDisabled = false;
};

}  // namespace zb::game
