/*
 * Answers the button's click with the click sound and then opens the address that the settings
 * hold, with the built-in one as default.
 */
#include "game/tools/MoreGamesButton.h"

#include "engine/platform/OpenUrl.h"
#include "engine/platform/SettingsStore.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

std::string MoreGamesButton::MoreGamesUrl() {
  return SettingsStore::Main().GetString(InternalMoreGamesUrl, kDefaultMoreGamesUrl);
}

void MoreGamesButton::MoreGames() {
  UIFX::ButtonClick();
  OpenUrl::Open(MoreGamesUrl());
}

void MoreGamesButton::Reflect(FieldVisitor& v) { v.Method("MoreGames", &MoreGamesButton::MoreGames); }

}  // namespace zb::game
