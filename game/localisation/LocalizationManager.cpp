/*
 * Holds the string table of the current language and keeps one manager alive across scenes. Awake
 * and instance() both lead to Init, whose flag lets the first load happen once, whichever comes
 * first. Loads go through LoadLocalizedTextFrom, which resets the language, the text direction and
 * the table before ParseTable fills it from the XML.
 */
#include "game/localisation/LocalizationManager.h"

#include <pugixml.hpp>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "game/WorldInstance.h"
#include "game/progression/GameSettings.h"

namespace zb::game {
namespace {

/// All text below `node`, in document order (pcdata and cdata of every
/// descendant). Walks the tree with sibling and parent links instead of
/// recursing, so an entry nested any depth cannot exhaust the stack.
void AppendInnerText(const pugi::xml_node& node, std::string& out) {
  pugi::xml_node c = node.first_child();
  // Goes down to the first child where there is one, otherwise on to the next sibling, climbing
  // when there is none. An entry with "a", a nested element holding "b", then "c" gives "abc".
  while (c && c != node) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    if (c.type() == pugi::node_element && c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c != node && !c.next_sibling()) c = c.parent();
    // Stops before the sibling step; otherwise the walk would run on into the entries that follow
    // this one.
    if (c == node) break;
    c = c.next_sibling();
  }
}

}  // namespace

LocalizationManager* LocalizationManager::instance() {
  // Init is passed along so that a manager found before its own Awake already has its table when
  // the caller uses it.
  return WorldInstance<LocalizationManager>::GetOrFind(false, &LocalizationManager::Init);
}

void LocalizationManager::Awake() {
  // A later duplicate destroys its own object and returns before Init, so the first manager and
  // its table stay in use.
  if (WorldInstance<LocalizationManager>::HeldByOther(this)) {
    World::Destroy(gameObject());
    return;
  }
  WorldInstance<LocalizationManager>::Claim(this);
  Init();
  if (World* w = World::Current()) {
    if (transform()->parent()) transform()->SetParent(nullptr);
    w->DontDestroyOnLoad(gameObject());
  }
}

void LocalizationManager::OnDestroy() { WorldInstance<LocalizationManager>::Release(this); }

void LocalizationManager::Init() {
  if (m_hasInit) return;
  // Set before the load, so a table that fails to load is not tried again on later calls.
  m_hasInit = true;
  LoadLocalizedText("loc_" + GameSettings::LanguageCode());
}

std::string LocalizationManager::ResourcePath(std::string_view fileName) {
  return "loc/" + std::string(fileName) + ".xml";
}

void LocalizationManager::LoadLocalizedText(const std::string& fileName) {
  std::string text, error;
  bool found = AssetPaths::ReadText(ResourcePath(fileName), text, error);
  LoadLocalizedTextFrom(fileName, found ? &text : nullptr);
}

void LocalizationManager::LoadLocalizedTextFrom(const std::string& fileName, const std::string* text) {
  isRTL = fileName == kRtlTable;
  // "loc_de" gives "de"; a name without the prefix is taken whole.
  m_language = fileName.rfind("loc_", 0) == 0 ? fileName.substr(4) : fileName;
  // The old entries go before the new ones are read, so after a missing resource each lookup
  // misses instead of answering in the previous language.
  localizedText = {};
  if (!text) {
    Log::Warning("ta null{}", fileName);
    return;
  }
  if (!ParseTable(fileName, *text, localizedText)) return;
  Log::Info("Data loaded, dictionary contains: {} entries", localizedText.size());
  isReady = true;
}

bool LocalizationManager::ParseTable(const std::string& fileName, const std::string& text,
                                     std::unordered_map<std::string, std::string>& out) {
  pugi::xml_document doc;
  // Comments and processing instructions are kept so a table that holds one is caught.
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi);
  if (!parsed) {
    Log::Error("Localisation table {}: not well-formed XML at byte {}: {}", fileName, parsed.offset,
               parsed.description());
    return false;
  }
  // Without a "Language" element pugixml returns a null node, the loop does not run, and the
  // result is true with nothing added.
  pugi::xml_node language = doc.document_element().child("Language");
  for (pugi::xml_node entry : language.children()) {
    // Line breaks and indentation between entries do not trip this check, because pugixml drops
    // whitespace-only text under parse_default.
    if (entry.type() != pugi::node_element) {
      Log::Error("Localisation table {}: only elements may sit in <Language> (found {} after {} entries)", fileName,
                 entry.type() == pugi::node_comment ? "a comment"
                 : entry.type() == pugi::node_pi    ? "a processing instruction"
                                                    : "text",
                 out.size());
      return false;
    }
    // An absent "name" attribute reads as an empty key, so a second entry without one is reported
    // as a duplicate.
    std::string key = entry.attribute("name").value();
    std::string value;
    AppendInnerText(entry, value);
    if (!out.emplace(key, std::move(value)).second) {
      Log::Error("Localisation table {}: duplicate key {}", fileName, AssetPaths::Quote(key));
      return false;
    }
  }
  return true;
}

void LocalizationManager::SwitchLanguage(const std::string& code) {
  LoadLocalizedText("loc_" + code);
  // Raised after the load, because listeners read the new table from inside the call.
  OnLanguageChanged();
}

// The pointer leads into localizedText and is valid only until the next load replaces the table;
// copy the text to keep it.
const std::string* LocalizationManager::Find(std::string_view key) const {
  auto it = localizedText.find(std::string(key));
  return it == localizedText.end() ? nullptr : &it->second;
}

std::string LocalizationManager::GetLocalizedValue(std::string_view key) const {
  auto it = localizedText.find(std::string(key));
  return it == localizedText.end() ? missingTextString : it->second;
}

}  // namespace zb::game
