#pragma once
// The menu scene's ear on the networking client: joins the lobby once
// connected, shows failures in the message box, and turns every joined room
// (online or offline) into the level: publish the level, load "Smith1", hold
// the incoming queue until the level's session resumes it.

#include <string>

#include "engine/core/Behaviour.h"
#include "game/ui/MenuGameMessage.h"
#include "net/NetworkCallbacks.h"

namespace zb::game {

class MenuGameMessage;

class MenuNetworking : public Behaviour,
                       public net::ConnectionCallbacks,
                       public net::LobbyCallbacks,
                       public net::MatchmakingCallbacks {
  ZB_COMPONENT(MenuNetworking)

 public:
  Ref<MenuGameMessage> GameMessage;  ///< the message box for failures (2 s)

  /// The live instance; found among the loaded objects (and set up) when none
  /// registered yet.
  static MenuNetworking* Instance();

  /// The local player's "lvl" property = the boosted level.
  void UpdateLevel();
  /// Shows one line in the message box (logged too when there is no box).
  void ShowMessage(const std::string& text, float seconds = MenuGameMessage::kShowSeconds);
  /// Seconds the box shows that progress is not being kept.
  static constexpr float kStorageNoticeSeconds = 6.0f;
  /// A refusal's reason for the message box: from the tables for the
  /// refusals of joining and creating, else the server's `message`.
  static std::string ReasonText(int code, const std::string& message);

  void OnConnectedToMaster() override;
  void OnDisconnected(net::DisconnectCause cause) override;
  void OnJoinedLobby() override;
  void OnCreateRoomFailed(int code, const std::string& message) override;
  void OnJoinRoomFailed(int code, const std::string& message) override;
  void OnJoinedRoom() override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Init();
  /// Where progress cannot be kept (the browser refused its storage, or
  /// copies to it fail) the menu says so, once for each cause a session.
  void NoticeStorage();

  bool m_hasInit = false;
};

}  // namespace zb::game
