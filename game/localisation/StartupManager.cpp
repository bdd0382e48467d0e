/*
 * Runs a coroutine from Start that looks the manager up afresh each frame, so one created later is
 * still found.
 */
#include "game/localisation/StartupManager.h"

#include "game/localisation/LocalizationManager.h"

namespace zb::game {

void StartupManager::Start() { StartRoutine(WaitForTable()); }

Routine StartupManager::WaitForTable() {
  while (true) {
    LocalizationManager* loc = LocalizationManager::instance();
    if (loc && loc->GetIsReady()) co_return;
    co_await NextFrame{};
  }
}

}  // namespace zb::game
