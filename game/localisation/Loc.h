#pragma once
// Texts that the code writes into labels (counts, levels, mode names,
// messages), looked up in the string tables like the designer's labels.
//
//   Loc::Text("menu.connecting")                     -> "Connecting..."
//   Loc::Format("menu.lock.level", {"12"})           -> "Level 12"
//   Loc::Plural("menu.rooms", 3)                     -> "3 rooms"
//
// Templates mark their arguments {0}, {1}, ...; a mark without an argument
// stays as written. Plural texts have one key per form of the table's
// language ("menu.rooms.one", "menu.rooms.few", ...), chosen by that
// language's rule; a form the table lacks falls back to ".other". {0} is the
// count. With a localisation manager in the run its table answers (as the
// designer's labels do); without one (tools, tests that build screens by
// hand) the English table does.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zb::game::Loc {

/// The plural forms of a language's cardinal numbers.
enum class PluralForm { Zero, One, Two, Few, Many, Other };
/// The key suffix of a form ("zero", "one", "two", "few", "many", "other").
std::string_view PluralSuffix(PluralForm form);
/// The form a whole number takes in `language` ("en", "de", "ru", "ar";
/// anything else counts as English).
PluralForm PluralFormOf(std::string_view language, int64_t n);
/// The forms `language` tells apart, in the order of PluralForm.
std::vector<PluralForm> PluralFormsOf(std::string_view language);

/// The text for `key`.
std::string Text(std::string_view key);
/// Whether the answering table has `key`.
bool Has(std::string_view key);
/// `key`'s template with {i} replaced by args[i].
std::string Format(std::string_view key, std::initializer_list<std::string_view> args);
/// The plural form of `key` for `n`, with {0} = n and {1}... = `more`.
std::string Plural(std::string_view key, int64_t n, std::initializer_list<std::string_view> more = {});
/// Fills {i} marks of `pattern` (exposed for the tests).
std::string Fill(std::string_view pattern, const std::vector<std::string_view>& args);
/// The language whose table answers now ("en" without a manager).
std::string Language();

}  // namespace zb::game::Loc
