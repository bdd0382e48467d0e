/*
 * Runs the end of a game: Show fills in the reason, then splits on IsSinglePlayer. Alone, it
 * writes the score and waits for Retry to reload the level. In a room it moves the local cat to a
 * spawn point, turns its input off and restarts the mode behind the screen, and Retry only gives
 * the input back and closes. The texts are read from the mode before that restart.
 */
#include "game/ui/GameOverMenu.h"

#include <string>
#include <string_view>
#include <utility>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/ui/Label.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/localisation/Loc.h"
#include "game/pet/PetController.h"
#include "game/pet/PetInput.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

namespace {

// Does nothing while there is no local cat or the cat has no user input.
void SetLocalInput(bool enabled) {
  if (PetController* pet = GameManager::LocalCat())
    if (PetInput* input = pet->UserInput()) input->m_isInputEnabled = enabled;
}

}  // namespace

namespace {

/// The household's people, by their object names in the level, and the
/// string-table key of how the game-over line names each.
constexpr std::pair<std::string_view, std::string_view> kPeopleNames[] = {
    {"Dad", "level.person.dad"},   {"Mum", "level.person.mum"}, {"Grandpa", "level.person.grandpa"},
    {"Teen", "level.person.teen"}, {"Kid", "level.person.kid"}, {"Toddler", "level.person.toddler"}};

std::string PersonName(const std::string& objectName) {
  for (const auto& [name, key] : kPeopleNames)
    if (name == objectName) return Loc::Text(key);
  return objectName;  // someone the tables do not know: the level's own name
}

}  // namespace

std::string GameOverMenu::ReasonText(const GameMode& mode) {
  std::string text;
  if (!mode.CaughtBy().empty()) {
    const std::string who = PersonName(mode.CaughtBy());
    text = Loc::Format("level.over_caught", {who});
  } else if (mode.UsesTime()) {
    text = Loc::Text("level.over_time");
  }
  if (mode.HasScore()) {
    const int32_t score = mode.GetScore();
    // Read before RecordScore, which may replace the stored best. With a best of 40, a score of 30
    // gives the line "best" with 40, while 55 gives the record line with 55.
    const int32_t best = GameSettings::BestScore(mode.GetModeName());
    const bool record = GameSettings::RecordScore(mode.GetModeName(), score);
    // The line break is added only after a first line, so a score alone does not start with an
    // empty one.
    if (!text.empty()) text += "\n";
    text += record ? Loc::Format("level.over_record", {std::to_string(score)})
                   : Loc::Format("level.over_best", {std::to_string(best)});
  }
  return text;
}

bool GameOverMenu::IsSinglePlayer() { return net::Network::OfflineMode() || !net::Network::IsConnected(); }

void GameOverMenu::Show() {
  ++m_showCount;
  gameObject()->SetActive(true);
  if (TorvoAdsInterstitial* ad = TorvoAdsInterstitial::PrimaryAd()) ad->Show();

  GameManager* gm = GameManager::Instance();
  GameModeManager* modes = gm ? gm->ModeManager.Get() : nullptr;
  if (Label* reason = TxtReason.Get()) {
    GameMode* mode = modes ? modes->ActiveGameMode() : nullptr;
    // An empty text clears whatever an earlier game over left on the label.
    reason->SetText(mode ? ReasonText(*mode) : "");
  }
  if (IsSinglePlayer()) {
    GameMode* mode = modes ? modes->ActiveGameMode() : nullptr;
    if (Label* score = TxtScore.Get()) score->SetText(mode && mode->HasScore() ? std::to_string(mode->GetScore()) : "");
    // Alone, the mode is not reset here; the reload in Retry brings a fresh one.
    return;
  }

  // A room: respawn frozen, and the mode runs again at once.
  if (PetController* pet = GameManager::LocalCat()) {
    if (Transform* spawn = gm->GetRandomSpawnTransform())
      pet->Teleport(spawn->position(), spawn->rotation());
    else
      Log::Write(LogLevel::Warning, gameObject()->Path(), "No spawn points; the cat stays where it was caught.");
  }
  // Stays off until Retry, though the mode is already running again.
  SetLocalInput(false);
  if (modes) modes->ResetMode();
}

void GameOverMenu::Close() { gameObject()->SetActive(false); }

void GameOverMenu::Menu() {
  UIFX::ButtonClick();
  SessionHooks::LoadScene("Menu");
}

void GameOverMenu::Retry() {
  UIFX::ButtonClick();
  // Asked anew at the click, so if the connection was lost since Show, Retry takes the reload
  // path.
  if (IsSinglePlayer()) {
    // A fresh session of this level (the load sets the time scale back to 1).
    if (World* w = World::Current()) SessionHooks::LoadScene(w->ActiveScene().Name());
    return;
  }
  // Close hides the screen without touching the input, so it has to be given back here.
  SetLocalInput(true);
  Close();
}

void GameOverMenu::Reflect(FieldVisitor& v) {
  v.Field("TxtScore", TxtScore);
  v.Field("TxtReason", TxtReason);
  v.Method("Close", &GameOverMenu::Close);
  v.Method("Menu", &GameOverMenu::Menu);
  v.Method("Retry", &GameOverMenu::Retry);
}

}  // namespace zb::game
