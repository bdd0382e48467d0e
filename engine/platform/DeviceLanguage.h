#pragma once
// The device's preferred language as a tag such as "de-DE", "ru" or "en-US".
// Empty when the system says nothing usable ("C", "POSIX" or unset).

#include <optional>
#include <string>

namespace zb {

/// The first preferred locale SDL reports, else LC_ALL / LC_MESSAGES / LANG
/// ("de_DE.UTF-8" becomes "de-DE"). The test override wins over both.
std::string DeviceLanguage();

/// Makes DeviceLanguage() return `tag` (tests; nullopt goes back to the system).
void SetDeviceLanguageOverride(std::optional<std::string> tag);

/// "de_DE.UTF-8@euro" → "de-DE"; "C" and "POSIX" → "". Exposed for tests.
std::string LanguageTagFromPosixLocale(const std::string& locale);

}  // namespace zb
