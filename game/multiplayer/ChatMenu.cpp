#include "game/multiplayer/ChatMenu.h"

#include <fmt/format.h>

#include "engine/core/Time.h"

namespace zb::game {

std::string ChatMenu::FormatLine(EChatLogType logType, const std::string& user, const std::string& msg) {
  const char* color = "red";
  if (logType == EChatLogType::RemoteUser) color = "yellow";
  else if (logType == EChatLogType::LocalUser) color = "lime";
  return fmt::format("<color={0}>{1}</color> {2}", color, user, msg);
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
  m_logText.clear();
  for (auto& e : m_logEntries) {
    m_logText += e.Message();
    m_logText += '\n';
  }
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

void ChatMenu::Update() { AgeEntries(Time::DeltaTime()); }

}  // namespace zb::game
