/*
 * Picks the ads service, configures it and starts the ad units below the wrapper. Awake settles
 * which copy stays, claims the world's slot and calls Init. Instance can reach Init earlier, when
 * it has to find the wrapper itself; m_hasInit then makes the later call do nothing.
 */
#include "game/ads/TorvoAds.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/WorldInstance.h"
#include "game/ads/AdsSdk.h"
#include "game/ads/LocalAdsSdk.h"
#include "game/ads/TorvoAdsUnit.h"

namespace zb::game {

TorvoAds* TorvoAds::Instance() { return WorldInstance<TorvoAds>::GetOrFind(false, &TorvoAds::Init); }

const TorvoAdsSettings& TorvoAds::Settings() {
  if (!m_settings) m_settings = TorvoAdsSettings::Load(AdsSettings);
  return *m_settings;
}

void TorvoAds::Awake() {
  if (WorldInstance<TorvoAds>::HeldByOther(this)) {
    World::Destroy(gameObject());  // with its child units; they never load
    return;
  }
  if (World* w = World::Current()) {
    // Detached first, so that the object kept across scenes does not hang below a parent that
    // belongs to one of them.
    if (transform()->parent()) transform()->SetParent(nullptr);
    w->DontDestroyOnLoad(gameObject());
  }
  WorldInstance<TorvoAds>::Claim(this);
  Init();
}

void TorvoAds::OnDestroy() { WorldInstance<TorvoAds>::Release(this); }

std::vector<TorvoAdsUnit*> TorvoAds::CollectUnits() const {
  return gameObject()->GetComponentsInChildren<TorvoAdsUnit>();
}

void TorvoAds::Init() {
  if (m_hasInit) return;
  m_hasInit = true;
  if (s_demo != DemoMode::Off) {
    // The local service has to be in place before Current() is read below, or the configuration
    // and the units' loads would go to another service.
    auto sdk = std::make_unique<LocalAdsSdk>();
    sdk->DrawPlaceholders = true;
    sdk->FailLoads = s_demo == DemoMode::Fail;
    AdsSdk::SetCurrent(std::move(sdk));
  }
  AdsSdk& sdk = AdsSdk::Current();
  const TorvoAdsSettings& settings = Settings();
  if (settings.EnableTestDevices) {
    Log::Info("Setting test devices");
    RequestConfiguration config;
    config.TestDeviceIds = settings.TestDevices;
    sdk.SetRequestConfiguration(config);
  }
  sdk.Initialize([] {});  // nothing waits for it: the units load right away
  for (TorvoAdsUnit* unit : CollectUnits()) {
    if (s_demo != DemoMode::Off) unit->CanBeDisabled = false;
    // A unit marked here still gets its InitAdUnit call: the base resolves the id but returns
    // false, so the unit stops before it loads.
    if (unit->CanBeDisabled) {
      unit->HasBeenDisabled = true;
      unit->DestroyAdUnit();
    }
    unit->InitAdUnit();
  }
}

void TorvoAds::DisableAdUnits() {
  for (TorvoAdsUnit* unit : CollectUnits()) unit->DisableAdUnit();
}

void TorvoAds::Reflect(FieldVisitor& v) {
  v.Field("AdsSettings", AdsSettings);
  v.Method("DisableAdUnits", &TorvoAds::DisableAdUnits);
}

}  // namespace zb::game
