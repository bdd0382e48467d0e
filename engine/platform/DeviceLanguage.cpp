/*
 * Works out the language tag from the first source that answers: the override, then SDL's locale
 * list, then the environment. The mutex guards only the override and is released before the system
 * is asked.
 */
#include "engine/platform/DeviceLanguage.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

namespace zb {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_override;

}  // namespace

std::string LanguageTagFromPosixLocale(const std::string& locale) {
  // language[_territory][.codeset][@modifier]
  std::string s = locale.substr(0, locale.find_first_of(".@"));
  // The codeset is already cut off, so "C.UTF-8" is caught here as "C".
  if (s.empty() || s == "C" || s == "POSIX") return {};
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::string DeviceLanguage() {
  {
    std::lock_guard lock(g_mutex);
    if (g_override) return *g_override;
  }
  if (SDL_Locale* locales = SDL_GetPreferredLocales()) {
    std::string tag;
    if (locales[0].language) {
      tag = locales[0].language;
      if (locales[0].country) tag += std::string("-") + locales[0].country;
    }
    SDL_free(locales);
    if (!tag.empty() && tag != "C" && tag != "POSIX") return tag;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first non-empty variable decides, even when it yields nothing: LC_ALL=C hides
    // LANG=de_DE.
    if (v && *v) return LanguageTagFromPosixLocale(v);
  }
  return {};
}

void SetDeviceLanguageOverride(std::optional<std::string> tag) {
  std::lock_guard lock(g_mutex);
  g_override = std::move(tag);
}

}  // namespace zb
