#pragma once
// The consent service the consent scene talks to: asks whether this player
// needs to give consent, and loads and shows the consent form. The game uses
// one installed implementation (ConsentSdk::Current()); the local one
// (LocalConsentSdk) is installed when nothing else is.
//
// Callbacks arrive on the main thread, from a later frame's pump or directly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zb::game {

enum class ConsentStatus { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };
enum class DebugGeography { Disabled = 0, EEA = 1, NotEEA = 2 };

/// "NotRequired", "Obtained"...
const char* ConsentStatusName(ConsentStatus s);

struct ConsentDebugSettings {
  DebugGeography Geography = DebugGeography::Disabled;
  std::vector<std::string> TestDeviceHashedIds;
};

struct ConsentRequestParameters {
  bool TagForUnderAgeOfConsent = false;
  ConsentDebugSettings DebugSettings;
};

struct FormError {
  std::string Message;
};

using ErrorCallback = std::function<void(const std::optional<FormError>&)>;

class ConsentForm {
 public:
  virtual ~ConsentForm() = default;
  /// Shows the form; `onDismissed` runs once when the player closes it.
  virtual void Show(ErrorCallback onDismissed) = 0;
};

class ConsentSdk {
 public:
  using FormCallback = std::function<void(std::shared_ptr<ConsentForm>, const std::optional<FormError>&)>;

  virtual ~ConsentSdk() = default;
  virtual void RequestConsentInfoUpdate(const ConsentRequestParameters& params, ErrorCallback onDone) = 0;
  virtual ConsentStatus GetConsentStatus() const = 0;
  virtual bool IsConsentFormAvailable() const = 0;
  virtual void LoadConsentForm(FormCallback onLoaded) = 0;

  /// The installed SDK (the local one when none was installed).
  static ConsentSdk& Current();
  /// Installs `sdk` (null puts a fresh local one back); returns the old one.
  static std::unique_ptr<ConsentSdk> SetCurrent(std::unique_ptr<ConsentSdk> sdk);
};

}  // namespace zb::game
