/*
 * Reacts to the network client's answers while the menu object is enabled. OnEnable registers the
 * object as a callback target and OnDisable takes it off again. In between, a connection leads on
 * to the lobby, a refusal ends as a line in ShowMessage, and a joined room leads to the level
 * scene. A refused join goes first to the password dialog, if one is waiting. Init does its work
 * once, called from Awake or from Instance(), whichever comes first.
 */
#include "game/multiplayer/MenuNetworking.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/ServerBrowserEntry.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/PersistentFiles.h"
#include "game/WorldInstance.h"
#include "game/multiplayer/MenuJoinPassword.h"
#include "game/progression/GameSettings.h"
#include "game/session/SessionHooks.h"
#include "game/ui/MenuGameMessage.h"
#include "net/Network.h"

namespace zb::game {

MenuNetworking* MenuNetworking::Instance() {
  return WorldInstance<MenuNetworking>::GetOrFind(true, &MenuNetworking::Init);
}

void MenuNetworking::Awake() {
  if (WorldInstance<MenuNetworking>::Claim(this)) Init();
}

// Instance() may set the object up before its own Awake does, so the flag turns a second call into
// a no-op. The box is closed before NoticeStorage runs; the other way round, the storage notice
// would be closed as soon as it was shown.
void MenuNetworking::Init() {
  if (m_hasInit) return;
  m_hasInit = true;
  if (MenuGameMessage* box = GameMessage.Get()) box->Close();
  NoticeStorage();
}

// The flags are static and outlive this object, so coming back to the menu does not repeat a
// notice. Each cause has its own flag: after the memory notice, a menu set up once a copy has
// failed still shows the box again.
void MenuNetworking::NoticeStorage() {
  static bool toldMemory = false, toldFailing = false;
  const bool memory = !PersistentFiles::Durable();
  const bool failing = PersistentFiles::FailedFlushes() > 0;
  if ((memory && !toldMemory) || (failing && !toldFailing)) {
    Log::Warning("Progress is not being kept on this device (memory only: {}, failed copies: {}); the menu says so",
                 memory, PersistentFiles::FailedFlushes());
    ShowMessage(Loc::Text("menu.storage_memory"), kStorageNoticeSeconds);
  }
  toldMemory = toldMemory || memory;
  toldFailing = toldFailing || failing;
}

void MenuNetworking::OnDestroy() { WorldInstance<MenuNetworking>::Release(this); }

void MenuNetworking::OnEnable() {
  net::Network::AddCallbackTarget(this);
  UpdateLevel();
}

void MenuNetworking::OnDisable() { net::Network::RemoveCallbackTarget(this); }

// MenuUserListEntry::Init reads the same "lvl" key as an integer, so key and type must change on
// both sides together.
void MenuNetworking::UpdateLevel() {
  net::Hashtable props;
  props.Set(std::string("lvl"), net::Value(int32_t(GameSettings::Experience::CurrentLevelBoosted())));
  net::Network::SetPlayerCustomProperties(props);
}

void MenuNetworking::ShowMessage(const std::string& text, float seconds) {
  if (MenuGameMessage* box = GameMessage.Get())
    box->ShowFor(text, seconds);
  else
    Log::Write(LogLevel::Warning, gameObject()->Path(), "No message box for: " + text);
}

void MenuNetworking::OnConnectedToMaster() {
  Log::Info("Connected to: {}", net::Network::ServerAddress());
  // Offline there is no lobby to enter; an offline room still arrives through OnJoinedRoom.
  if (!net::Network::OfflineMode()) net::Network::JoinLobby();
}

void MenuNetworking::OnDisconnected(net::DisconnectCause cause) {
  // Only the two exception causes are failures the player should hear about;
  // time-outs, kicks and our own disconnects pass silently.
  if (cause == net::DisconnectCause::ExceptionOnConnect || cause == net::DisconnectCause::Exception)
    ShowMessage(Loc::Text("menu.failed_connect"));
}

void MenuNetworking::OnJoinedLobby() { Log::Info("Joined lobby!"); }

std::string MenuNetworking::ReasonText(int code, const std::string& message) {
  // The refusals a player meets in the menus, in the player's language; any
  // other comes as the server words it.
  using E = net::ErrorCode;
  const char* key = nullptr;
  switch (static_cast<E>(code)) {
    case E::RoomNotFound: key = "net.error.room_not_found"; break;
    case E::RoomFull: key = "net.error.room_full"; break;
    case E::RoomClosed: key = "net.error.room_closed"; break;
    case E::WrongPassword: key = "net.error.wrong_password"; break;
    case E::RateLimited: key = "net.error.rate_limited"; break;
    case E::RoomLimit: key = "net.error.room_limit"; break;
    default: break;
  }
  // A code outside the switch leaves key null, and the server's own wording is returned
  // untranslated.
  return key ? Loc::Text(key) : message;
}

void MenuNetworking::OnCreateRoomFailed(int code, const std::string& message) {
  ShowMessage(Loc::Format("menu.create_failed", {ReasonText(code, message)}));
}

void MenuNetworking::OnJoinRoomFailed(int code, const std::string& message) {
  MenuJoinPassword* pending = MenuJoinPassword::Pending();
  if (pending && code == static_cast<int>(net::ErrorCode::WrongPassword)) {
    // As with a wrong password typed into a local check: the field empties
    // and the dialog stays, with no message.
    pending->OnWrongPassword();
    return;
  }
  // For any refusal but a wrong password, the waiting dialog is told first, then the player reads
  // the reason in the box.
  if (pending) pending->OnJoinRefused();
  ShowMessage(Loc::Format("menu.join_failed", {ReasonText(code, message)}));
}

void MenuNetworking::OnJoinedRoom() {
  UpdateLevel();
  SessionHooks::LoadScene("Smith1");
  // The level's session resumes the queue once it exists.
  net::Network::SetIsMessageQueueRunning(false);
}

void MenuNetworking::Reflect(FieldVisitor& v) { v.Field("GameMessage", GameMessage); }

}  // namespace zb::game
