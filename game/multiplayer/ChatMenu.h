#pragma once
// The level's chat panel: sends the player's lines to the room as a custom
// event, shows everyone's lines (the player's own included, as they come
// back from the server) in a short, self-clearing log with colour tags.
// Game notices (joined, disconnected, got caught) go into the same log.
// Only in multiplayer, and only while the chat switch is on.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "net/NetworkCallbacks.h"

namespace zb {
class Button;
class Label;
class OnScreenKeyboard;
}  // namespace zb

namespace zb::game {

class ChatMenu : public Behaviour, public net::EventCallbacks {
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

  /// The chat event's code (never changed: 0 for the whole run).
  static inline uint8_t EV_CHAT = 0;
  static constexpr size_t kMaxEntries = 6;
  static constexpr float kLineLifetime = 5.0f;     ///< seconds
  static constexpr int kNoticeRepeats = 3;         ///< the safety notice is shown this many times
  static constexpr size_t kMaxMessageBytes = 512;  ///< longer received lines are cut (the server bounds them too)
  static constexpr float kLogWidth = 560;          ///< log line width, reference px (the log label's width)
  static constexpr float kLogFontSize = 26;        ///< the log label's size when it has none to tell
  static constexpr size_t kLogLines = 8;           ///< log lines shown at most: the newest that fit

  Ref<Label> TxtChat;             ///< the log (rich-text colour tags)
  Ref<Label> TxtRoomName;         ///< the room's name
  Ref<Button> BtnChat;            ///< the chat button (optional; its clicks call Chat)
  Ref<GameObject> LogBackground;  ///< the log's backing, shown only while it holds lines (optional)

  /// "<color=C>user</color> msg" with yellow / lime / red by type.
  void AddToChatLog(EChatLogType logType, const std::string& user, const std::string& msg);
  /// Adds a finished line; the oldest goes when more than six are held.
  void AddToChatLog(const std::string& str);
  static std::string FormatLine(EChatLogType logType, const std::string& user, const std::string& msg);
  /// "<" and ">" become "〈" and "〉": no tag typed by a player takes effect.
  static std::string EscapeTags(const std::string& msg);

  /// Raises the chat event to everyone (the sender included); "" is not sent.
  void SendChatMessage(const std::string& msg);
  /// The chat button: opens the keyboard with empty text.
  void Chat();
  /// Shows the panel exactly in a room with the chat switch on; the first
  /// time it shows it greets with the safety notice and the room's name.
  void ApplyChatSwitch();

  /// The log text as the label shows it: each entry wrapped to kLogWidth
  /// and followed by "\n"; the newest entries that fit in kLogLines (an
  /// entry too long alone shows its first lines, ending in "…").
  const std::string& LogText() const { return m_logText; }
  const std::vector<ChatLogEntry>& Entries() const { return m_logEntries; }
  const std::shared_ptr<OnScreenKeyboard>& Keyboard() const { return m_keyboard; }

  void OnEvent(uint8_t code, const net::Value& content, int senderActor) override;
  void OnEventRefused(uint8_t code, int errorCode, const std::string& message) override;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  /// Ages lines by dt and drops those 5 s old or older.
  void AgeEntries(float dt);
  void Reflect(FieldVisitor& v) override;

 private:
  void RebuildLog();

  std::vector<ChatLogEntry> m_logEntries;
  std::string m_logText;  ///< the composed log (reused between rebuilds)
  std::shared_ptr<OnScreenKeyboard> m_keyboard;
  bool m_opened = false;  ///< the panel has shown (and greeted) in this level
};

/// The first element of a chat event's object array when it is text; null
/// otherwise (malformed events are dropped).
const std::string* ChatEventText(const net::Value& content);
/// At most `maxBytes` bytes of `s`, never cutting a UTF-8 code point.
std::string CutUtf8(const std::string& s, size_t maxBytes);
/// The room's "name" property as text through the profanity filter; "" when
/// not in a room or when it is not text.
std::string FilteredRoomName();

}  // namespace zb::game
