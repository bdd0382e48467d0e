#pragma once
// The single string-table holder. It survives scene changes, loads the
// table of the device's language once ("loc_" + GameSettings::LanguageCode(),
// an XML file assets/loc/<name>.xml) and answers lookups by key.
//
// Table format: any root element; its first child element "Language" holds
// one element per entry, of any name, with the key in the attribute "name"
// and the value as the element's whole inner text (entities decoded, the
// text of nested markup concatenated). Only elements may sit directly in
// "Language": a duplicate key, a comment, a processing instruction or text
// between entries makes the table invalid; loading stops there.

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"

namespace zb::game {

class LocalizationManager : public Behaviour {
  ZB_COMPONENT(LocalizationManager)

 public:
  static constexpr const char* kRtlTable = "loc_ar";

  /// The registered manager; found among the loaded objects (and
  /// initialised) when none is registered. Null when no scene holds one.
  static LocalizationManager* instance();

  /// Replaces the table with the resource `fileName` ("loc_de").
  void LoadLocalizedText(const std::string& fileName);
  /// The same from given text; null `text` is a missing resource (tests).
  void LoadLocalizedTextFrom(const std::string& fileName, const std::string* text);
  /// The value for `key`, or missingTextString.
  std::string GetLocalizedValue(std::string_view key) const;
  /// The value for `key`, or null when the table lacks it.
  const std::string* Find(std::string_view key) const;
  /// The language code of the last load ("de" for "loc_de").
  const std::string& Language() const { return m_language; }
  /// Loads the table of `code` ("ar") in place of the current one and
  /// raises OnLanguageChanged, so labels already shown take the new texts.
  void SwitchLanguage(const std::string& code);
  /// Raised after SwitchLanguage; screens that write texts themselves
  /// subscribe while enabled.
  static inline Delegate<> OnLanguageChanged;

  /// Reads a table's entries into `out`; false (with one log line) at the
  /// first fault, keeping the entries read before it.
  static bool ParseTable(const std::string& fileName, const std::string& text,
                         std::unordered_map<std::string, std::string>& out);
  bool IsRTL() const { return isRTL; }
  bool GetIsReady() const { return isReady; }
  size_t EntryCount() const { return localizedText.size(); }
  const std::string& MissingText() const { return missingTextString; }

  /// The asset path of a table resource: "loc/<name>.xml".
  static std::string ResourcePath(std::string_view fileName);

  void Awake() override;
  void OnDestroy() override;

 private:
  void Init();

  std::unordered_map<std::string, std::string> localizedText;
  bool isReady = false;
  std::string missingTextString = "Localized text not found";
  bool isRTL = false;
  bool m_hasInit = false;
  std::string m_language;
};

}  // namespace zb::game
