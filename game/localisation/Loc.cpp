/*
 * Finds texts by key and fills in their arguments. Text, Has, Format and Plural all go through
 * Lookup, which asks the localisation manager if there is one and the English table otherwise.
 * Plural picks a form by the current language's rule, appends its suffix to the key and hands the
 * template to Fill. A key without a text gives the missing-text message, not an empty string.
 */
#include "game/localisation/Loc.h"

#include <string>
#include <unordered_map>

#include "engine/data/AssetPaths.h"
#include "game/localisation/LocalizationManager.h"

namespace zb::game::Loc {
namespace {

/// The English table, read once, for runs without a manager.
const std::unordered_map<std::string, std::string>& EnglishTable() {
  // The initialiser runs on first use only. An unreadable file leaves the table empty, and a
  // faulty one leaves the entries before the fault.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    std::string text, error;
    if (AssetPaths::ReadText(LocalizationManager::ResourcePath("loc_en"), text, error))
      LocalizationManager::ParseTable("loc_en", text, t);
    return t;
  }();
  return table;
}

/// The value of `key`, or null when the answering table lacks it.
const std::string* Lookup(std::string_view key) {
  // When a manager exists its answer is final: a key it lacks gives null, and the English table is
  // not tried.
  if (LocalizationManager* m = LocalizationManager::instance()) return m->Find(key);
  const auto& t = EnglishTable();
  auto it = t.find(std::string(key));
  return it == t.end() ? nullptr : &it->second;
}

std::string Missing() {
  if (LocalizationManager* m = LocalizationManager::instance()) return m->MissingText();
  return "Localized text not found";
}

}  // namespace

std::string_view PluralSuffix(PluralForm form) {
  switch (form) {
    case PluralForm::Zero: return "zero";
    case PluralForm::One: return "one";
    case PluralForm::Two: return "two";
    case PluralForm::Few: return "few";
    case PluralForm::Many: return "many";
    case PluralForm::Other: break;
  }
  return "other";
}

PluralForm PluralFormOf(std::string_view language, int64_t n) {
  // Negates in unsigned arithmetic, because -n would overflow for the smallest int64_t.
  const uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const uint64_t mod10 = a % 10, mod100 = a % 100;
  if (language == "ru") {
    // The last two digits rule out the teens: 21 is One and 22 is Few, but 11 and 12 are Many, as
    // is 5.
    if (mod10 == 1 && mod100 != 11) return PluralForm::One;
    if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return PluralForm::Few;
    return PluralForm::Many;
  }
  if (language == "ar") {
    if (a == 0) return PluralForm::Zero;
    if (a == 1) return PluralForm::One;
    if (a == 2) return PluralForm::Two;
    // Decided by the last two digits: 103 is Few and 111 is Many, while 100, 101 and 102 are left
    // for Other.
    if (mod100 >= 3 && mod100 <= 10) return PluralForm::Few;
    if (mod100 >= 11) return PluralForm::Many;
    return PluralForm::Other;
  }
  return a == 1 ? PluralForm::One : PluralForm::Other;
}

std::vector<PluralForm> PluralFormsOf(std::string_view language) {
  using F = PluralForm;
  // PluralFormOf does not return Other for Russian, but Plural falls back to the ".other" key.
  if (language == "ru") return {F::One, F::Few, F::Many, F::Other};
  if (language == "ar") return {F::Zero, F::One, F::Two, F::Few, F::Many, F::Other};
  return {F::One, F::Other};
}

std::string Fill(std::string_view pattern, const std::vector<std::string_view>& args) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      size_t close = pattern.find('}', i + 1);
      // Allows one or two characters between the braces, so {0} and {12} can be marks, while {}
      // and {100} are copied as written.
      if (close != std::string_view::npos && close > i + 1 && close - i <= 3) {
        size_t index = 0;
        bool digits = true;
        for (size_t j = i + 1; j < close; ++j) {
          if (pattern[j] < '0' || pattern[j] > '9')
            digits = false;
          else
            index = index * 10 + size_t(pattern[j] - '0');
        }
        if (digits && index < args.size()) {
          // The inserted text is not scanned again, so an argument that itself contains {1} comes
          // out unchanged.
          out += args[index];
          i = close;
          continue;
        }
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string Text(std::string_view key) {
  const std::string* v = Lookup(key);
  return v ? *v : Missing();
}

bool Has(std::string_view key) { return Lookup(key) != nullptr; }

std::string Format(std::string_view key, std::initializer_list<std::string_view> args) {
  const std::string* v = Lookup(key);
  return v ? Fill(*v, std::vector<std::string_view>(args)) : Missing();
}

std::string Language() {
  LocalizationManager* m = LocalizationManager::instance();
  return m ? m->Language() : std::string("en");
}

std::string Plural(std::string_view key, int64_t n, std::initializer_list<std::string_view> more) {
  const std::string form(PluralSuffix(PluralFormOf(Language(), n)));
  const std::string base(key);
  // For "menu.rooms" and 3 this tries "menu.rooms.few" in Russian and "menu.rooms.other" in
  // English.
  const std::string* v = Lookup(base + "." + form);
  if (!v) v = Lookup(base + ".other");
  if (!v) return Missing();
  const std::string count = std::to_string(n);
  // args holds a view of count, so count must live until Fill returns.
  std::vector<std::string_view> args{count};
  args.insert(args.end(), more.begin(), more.end());
  return Fill(*v, args);
}

}  // namespace zb::game::Loc
