#include "game/multiplayer/ChatMenu.h"

#include <fmt/format.h>

#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/ChatText.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "net/Network.h"

namespace zb::game {

const std::string* ChatEventText(const net::Value& content) {
  const net::ObjectArray* arr = content.TryGet<net::ObjectArray>();
  if (!arr || arr->empty()) return nullptr;
  return (*arr)[0].TryGet<std::string>();
}

std::string CutUtf8(const std::string& s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // not inside a code point
  return s.substr(0, n);
}

std::string FilteredRoomName() {
  const net::Room* room = net::Network::CurrentRoom();
  if (!room) return {};
  const std::string* name = net::ValueAsString(room->CustomProperties.Find("name"));
  return ProfanityFilter::Filter(name ? *name : std::string());
}

std::string ChatMenu::FormatLine(EChatLogType logType, const std::string& user, const std::string& msg) {
  const char* color = "red";
  if (logType == EChatLogType::RemoteUser)
    color = "yellow";
  else if (logType == EChatLogType::LocalUser)
    color = "lime";
  // A nickname is a peer's text: its tags must not restyle everyone's log
  // (the notices pass nicknames as they are).
  return fmt::format("<color={0}>{1}</color> {2}", color, EscapeTags(user), msg);
}

std::string ChatMenu::EscapeTags(const std::string& msg) {
  std::string out;
  out.reserve(msg.size());
  for (char c : msg) {
    if (c == '<')
      out += "\xE3\x80\x88";  // U+3008
    else if (c == '>')
      out += "\xE3\x80\x89";  // U+3009
    else
      out.push_back(c);
  }
  return out;
}

void ChatMenu::AddToChatLog(EChatLogType logType, const std::string& user, const std::string& msg) {
  AddToChatLog(FormatLine(logType, user, msg));
}

void ChatMenu::AddToChatLog(const std::string& str) {
  m_logEntries.emplace_back(str);
  if (m_logEntries.size() > kMaxEntries) m_logEntries.erase(m_logEntries.begin());
  RebuildLog();
}

void ChatMenu::RebuildLog() {
  // Newest first, as long as they fit; then written oldest first.
  std::vector<std::vector<std::string>> shown;
  size_t lines = 0;
  const Label* label = TxtChat.Get();
  const ChatMeasure width = ChatMeasureAt(label && label->FontSize > 0 ? label->FontSize : kLogFontSize);
  for (size_t i = m_logEntries.size(); i-- > 0;) {
    std::vector<std::string> wrapped = WrapChatText(m_logEntries[i].Message(), kLogWidth, width);
    if (wrapped.empty()) wrapped.emplace_back();
    if (lines + wrapped.size() > kLogLines) {
      if (!shown.empty()) break;
      wrapped = CutChatLines(std::move(wrapped), kLogLines, kLogWidth, width);
    }
    lines += wrapped.size();
    shown.push_back(std::move(wrapped));
  }
  m_logText.clear();
  for (size_t i = shown.size(); i-- > 0;)
    for (size_t k = 0; k < shown[i].size(); ++k) {
      m_logText += shown[i][k];
      m_logText += '\n';
    }
  if (Label* l = TxtChat.Get()) l->SetText(m_logText);
  if (GameObject* bg = LogBackground.Get(); bg && bg->activeSelf() == m_logEntries.empty())
    bg->SetActive(!m_logEntries.empty());
}

void ChatMenu::AgeEntries(float dt) {
  bool removed = false;
  for (size_t i = m_logEntries.size(); i-- > 0;) {
    m_logEntries[i].Update(dt);
    if (m_logEntries[i].Time() >= kLineLifetime) {
      m_logEntries.erase(m_logEntries.begin() + static_cast<long>(i));
      removed = true;
    }
  }
  if (removed) RebuildLog();
}

void ChatMenu::Awake() {
  if (GameManager* gm = GameManager::Instance()) gm->Chat = this;
  RebuildLog();
  // The panel comes as a template placed under any path: wire by code.
  if (Button* b = BtnChat.Get()) b->OnClick.Handlers.Add(this, [this] { Chat(); });
}

void ChatMenu::OnDestroy() {
  if (Button* b = BtnChat.Get()) b->OnClick.Handlers.Remove(this);
}

void ChatMenu::Start() {
  // Decided once everything of the level is awake, so the session finds the
  // panel before it may hide itself.
  ApplyChatSwitch();
}

void ChatMenu::ApplyChatSwitch() {
  const bool shown = !net::Network::OfflineMode() && GameSettings::ChatEnabled();
  gameObject()->SetActive(shown);
  if (!shown || m_opened) return;
  // The first time the panel shows in this level.
  m_opened = true;
  for (int i = 0; i < kNoticeRepeats; ++i)
    AddToChatLog(EChatLogType::Game, Loc::Text("chat.notice"), Loc::Text("chat.never_share"));
  if (net::Network::InRoom())
    if (Label* l = TxtRoomName.Get()) l->SetText(FilteredRoomName());
}

void ChatMenu::OnEnable() { net::Network::AddCallbackTarget(this); }
void ChatMenu::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void ChatMenu::Chat() { m_keyboard = OnScreenKeyboard::Open(""); }

void ChatMenu::SendChatMessage(const std::string& msg) {
  if (msg.empty()) return;
  // Receivers show no more than kMaxMessageBytes; a longer paste is cut here
  // so it still arrives (the server turns away over-long values).
  net::Network::RaiseEvent(EV_CHAT, net::Value(net::ObjectArray{net::Value(CutUtf8(msg, kMaxMessageBytes))}),
                           net::ReceiverGroup::All, true);
}

void ChatMenu::Update() {
  AgeEntries(Time::DeltaTime());
  if (m_keyboard && !m_keyboard->visible() && m_keyboard->status() == OnScreenKeyboard::Status::Done) {
    std::string text = m_keyboard->text();
    m_keyboard.reset();
    SendChatMessage(text);
  }
}

void ChatMenu::OnEvent(uint8_t code, const net::Value& content, int senderActor) {
  if (code != EV_CHAT || !GameSettings::ChatEnabled()) return;
  const net::Room* room = net::Network::CurrentRoom();
  const net::Player* sender = room ? room->GetPlayer(senderActor) : nullptr;
  const std::string* text = ChatEventText(content);
  if (!sender || !text) return;
  const bool mine = sender->IsLocal ||
                    (net::Network::LocalPlayer() && sender->ActorNumber == net::Network::LocalPlayer()->ActorNumber);
  std::string msg = CutUtf8(*text, kMaxMessageBytes);
  // Others' lines are filtered; the player sees their own as typed.
  if (!mine) msg = ProfanityFilter::Filter(msg);
  AddToChatLog(mine ? EChatLogType::LocalUser : EChatLogType::RemoteUser, EscapeTags(sender->NickName) + ":",
               EscapeTags(msg));
}

void ChatMenu::OnEventRefused(uint8_t code, int errorCode, const std::string& message) {
  (void)errorCode;
  (void)message;  // the server's words are English; the notice comes from the tables
  if (code != EV_CHAT) return;
  AddToChatLog(EChatLogType::Game, Loc::Text("chat.notice"), Loc::Text("chat.too_fast"));
}

void ChatMenu::Reflect(FieldVisitor& v) {
  v.Field("TxtChat", TxtChat);
  v.Field("TxtRoomName", TxtRoomName);
  v.Field("BtnChat", BtnChat);
  v.Field("LogBackground", LogBackground);
  v.Method("Chat", &ChatMenu::Chat);
}

}  // namespace zb::game
