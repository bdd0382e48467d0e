#pragma once
// The level's chat log: short, self-clearing lines with colour tags. Game
// notices (joined, disconnected, got caught) go into the same log.
// Sending and receiving chat events and the panel's widgets build on this.

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"

namespace zb::game {

class ChatMenu : public Behaviour {
  ZB_COMPONENT(ChatMenu)

 public:
  enum class EChatLogType : int32_t { RemoteUser = 0, LocalUser = 1, Game = 2 };

  class ChatLogEntry {
   public:
    explicit ChatLogEntry(std::string msg) : m_msg(std::move(msg)) {}
    const std::string& Message() const { return m_msg; }
    float Time() const { return m_time; }
    void Update(float dt) { m_time += dt; }

   private:
    std::string m_msg;
    float m_time = 0;  ///< age in seconds of game time
  };

  static constexpr size_t kMaxEntries = 6;
  static constexpr float kLineLifetime = 5.0f;  ///< seconds

  /// "<color=C>user</color> msg" with yellow / lime / red by type.
  void AddToChatLog(EChatLogType logType, const std::string& user, const std::string& msg);
  /// Adds a finished line; the oldest goes when more than six are held.
  void AddToChatLog(const std::string& str);
  static std::string FormatLine(EChatLogType logType, const std::string& user, const std::string& msg);

  /// The log text as the label shows it: every line followed by "\n".
  const std::string& LogText() const { return m_logText; }
  const std::vector<ChatLogEntry>& Entries() const { return m_logEntries; }

  void Update() override;
  /// Ages lines by dt and drops those 5 s old or older.
  void AgeEntries(float dt);

 private:
  void RebuildLog();

  std::vector<ChatLogEntry> m_logEntries;
  std::string m_logText;
};

}  // namespace zb::game
