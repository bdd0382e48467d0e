/*
 * Moves the player on from its scene as soon as it starts, by the Action set on it. The next-scene
 * choice loads at once; the single-player one hosts an offline room and finishes in OnJoinedRoom.
 * That callback depends on the registration made in OnEnable and taken back in OnDisable.
 */
#include "game/ui/SceneForward.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

void SceneForward::OnEnable() { net::Network::AddCallbackTarget(this); }
void SceneForward::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void SceneForward::Start() {
  World* w = World::Current();
  if (Action == "NextScene") {
    // Directly, without the loading screen, as the consent scene moves on.
    w->LoadScene(w->ActiveScene().BuildIndex() + 1);
  } else if (Action == "SinglePlayer") {
    // A live online connection is dropped before offline mode goes on; a session already offline
    // is left alone.
    if (net::Network::IsConnected() && !net::Network::OfflineMode()) net::Network::Disconnect();
    net::Network::SetOfflineMode(true);
    if (net::Network::InRoom()) net::Network::LeaveRoom();
    Utility::HostGame("", 0, Mode, 1, false, "");
  } else {
    Log::Write(LogLevel::Error, gameObject()->Path(), fmt::format("Unknown SceneForward action \"{}\"", Action));
  }
}

void SceneForward::OnJoinedRoom() {
  // As the menu's joined-room step: publish the level, load, hold the queue.
  net::Hashtable lvl;
  lvl.Set(std::string("lvl"), net::Value(int32_t(GameSettings::Experience::CurrentLevelBoosted())));
  net::Network::SetPlayerCustomProperties(lvl);
  // Without a loading screen the world loads the level itself.
  if (LoadingScreen* ls = LoadingScreen::Instance())
    ls->LoadScene("Smith1");
  else
    World::Current()->LoadSceneAsync("Smith1");
  net::Network::SetIsMessageQueueRunning(false);
}

void SceneForward::Reflect(FieldVisitor& v) {
  v.Field("Action", Action);
  v.Field("Mode", Mode);
}

}  // namespace zb::game
