#pragma once
// Hands a link to the system (store app or browser). Only absolute URLs with
// a scheme from the allowed list are passed on, so a bad string from content
// can never be taken as a local file or program.

#include <functional>
#include <string>
#include <string_view>

namespace zb {

class OpenUrl {
 public:
  using Launcher = std::function<bool(const std::string& url)>;

  /// Opens `url`; false (one log line) when it is refused or the system fails.
  static bool Open(std::string_view url);
  /// True for "http(s)://", "mailto:", "market://" and "itms-apps://" links
  /// without spaces or control characters.
  static bool IsAllowed(std::string_view url);
  /// Replaces the system launcher (headless runs and tests record instead);
  /// an empty function puts SDL_OpenURL back.
  static void SetLauncher(Launcher launcher);
  /// The last URL handed to the launcher (empty if none).
  static const std::string& LastOpened();
};

}  // namespace zb
