/*
 * Checks a link against a scheme list and passes it to the installed launcher, or to SDL when none
 * is set. The launcher and the last link share one static state, so a launcher stays in force
 * until replaced.
 */
#include "engine/platform/OpenUrl.h"

#include <SDL.h>

#include <array>

#include "engine/core/Log.h"

namespace zb {
namespace {
struct UrlState {
  OpenUrl::Launcher launcher;
  std::string last;
};
UrlState& State() {
  static UrlState s;
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
}  // namespace

bool OpenUrl::IsAllowed(std::string_view url) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"http://", "https://", "mailto:", "market://",
                                                               "itms-apps://"};
  bool schemeOk = false;
  for (auto s : kSchemes)
    if (StartsWithNoCase(url, s) && url.size() > s.size()) schemeOk = true;
  if (!schemeOk) return false;
  // The cast lets UTF-8 bytes from 0x80 up through; as signed chars they would be negative and
  // refused.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

bool OpenUrl::Open(std::string_view url) {
  if (!IsAllowed(url)) {
    Log::Warning("OpenUrl: refused \"{}\"", url);
    return false;
  }
  std::string u(url);
  // Recorded before launching, so a failed launch still shows up in LastOpened(), while a refused
  // link does not.
  State().last = u;
  if (State().launcher) return State().launcher(u);
  if (SDL_OpenURL(u.c_str()) != 0) {
    Log::Warning("OpenUrl: the system could not open \"{}\": {}", u, SDL_GetError());
    return false;
  }
  return true;
}

void OpenUrl::SetLauncher(Launcher launcher) { State().launcher = std::move(launcher); }

const std::string& OpenUrl::LastOpened() { return State().last; }

}  // namespace zb
