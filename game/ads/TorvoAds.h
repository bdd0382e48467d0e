#pragma once
// The single advertising wrapper. It survives scene changes, initialises the
// ads service once, registers the test devices and runs the start-up pass
// over the ad units below it, which switches every switchable unit off.
// A later copy (arriving with another scene) destroys itself and its units.

#include <memory>
#include <string>

#include "engine/core/Behaviour.h"
#include "game/ads/TorvoAdsSettings.h"

namespace zb::game {

class TorvoAds : public Behaviour {
  ZB_COMPONENT(TorvoAds)

 public:
  /// Demo runs (app flag): the local service draws its ads, and the start-up
  /// pass leaves the units on so they can be seen.
  enum class DemoMode { Off = 0, Load = 1, Fail = 2 };

  std::string AdsSettings = "ads/TorvoAdsSettings.json";  ///< the settings asset

  /// The wrapper; found among the loaded objects (and initialised) when none
  /// is registered. Null when no scene holds one.
  static TorvoAds* Instance();
  /// Switches off every switchable unit below the wrapper (bindable).
  void DisableAdUnits();
  const TorvoAdsSettings& Settings();
  bool HasInit() const { return m_hasInit; }

  /// Must be set before the wrapper initialises (start-up).
  static void SetDemoMode(DemoMode mode) { s_demo = mode; }
  static DemoMode GetDemoMode() { return s_demo; }

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Init();
  std::vector<class TorvoAdsUnit*> CollectUnits() const;

  static inline DemoMode s_demo = DemoMode::Off;
  std::shared_ptr<const TorvoAdsSettings> m_settings;
  bool m_hasInit = false;
};

}  // namespace zb::game
