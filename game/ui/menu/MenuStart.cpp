/*
 * Takes the player from the first screen to the character menu and puts the network layer in the
 * state the chosen mode needs. Singleplayer and Multiplayer both go through OpenCharacterMenu,
 * which swaps the two screens, and then set the mode on the character menu and on the network.
 * Show works the other way: it brings this screen back and ends a connection that is still open.
 */
#include "game/ui/menu/MenuStart.h"

#include <clocale>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/audio/MenuSettings.h"
#include "game/progression/MenuIdlePoints.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/menu/MenuCharacter.h"
#include "net/Network.h"

namespace zb::game {

void MenuStart::Awake() {
  // Number formatting and parsing with a point, as the splash step sets it.
  std::setlocale(LC_NUMERIC, "C");
  if (MenuIdlePoints* idle = IdlePoints.Get()) idle->Show();
  Time::SetTimeScale(1.0f);
  if (MenuCharacter* c = CharSelection.Get()) c->gameObject()->SetActive(false);
  Show();
}

// Runs from Awake and can also be called by name through Reflect, so a return from the character
// menu cleans up as a fresh load does.
void MenuStart::Show() {
  gameObject()->SetActive(true);
  if (net::Network::IsConnected()) net::Network::Disconnect();
}

void MenuStart::OpenCharacterMenu() {
  if (TorvoAdsInterstitial* ad = TorvoAdsInterstitial::PrimaryAd()) ad->Show();
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
  if (MenuCharacter* c = CharSelection.Get()) c->Show();
}

void MenuStart::Singleplayer() {
  OpenCharacterMenu();
  if (MenuCharacter* c = CharSelection.Get()) c->SetMode(MenuCharacter::EMode::Singleplayer);
  net::Network::SetOfflineMode(true);
}

void MenuStart::Multiplayer() {
  OpenCharacterMenu();
  if (MenuCharacter* c = CharSelection.Get()) c->SetMode(MenuCharacter::EMode::Multiplayer);
  Log::Info("Connecting");
  // Offline mode may still be on from an earlier Singleplayer choice, so it is switched off before
  // connecting.
  net::Network::SetOfflineMode(false);
  net::Network::ConnectUsingSettings();
}

void MenuStart::Settings() {
  UIFX::ButtonClick();
  if (MenuSettings* settings = SettingsMenu.Get()) settings->Show();
}

void MenuStart::Reflect(FieldVisitor& v) {
  v.Field("CharSelection", CharSelection);
  v.Field("IdlePoints", IdlePoints);
  v.Field("SettingsMenu", SettingsMenu);
  v.Method("Show", &MenuStart::Show);
  v.Method("Singleplayer", &MenuStart::Singleplayer);
  v.Method("Multiplayer", &MenuStart::Multiplayer);
  v.Method("Settings", &MenuStart::Settings);
}

}  // namespace zb::game
