/*
 * Masks listed words and host names in a text with asterisks. Filter copies its input and runs
 * ReplaceDomains, then ReplaceWords, over the copy; each scans left to right for runs of its own
 * character class and hands hits to Mask. Word lookups go through IsBadWord, which loads the
 * shared list on first use unless SetWords or LoadWords has already run. List entries and
 * candidate words both pass through Normalise, so a lookup compares like with like.
 */
#include "game/multiplayer/ProfanityFilter.h"

#include <algorithm>
#include <array>

#include "engine/core/Log.h"
#include "engine/data/AssetPaths.h"

namespace zb::game {
namespace {

// Common generic and country domains; enough to catch a pasted address.
constexpr std::array<std::string_view, 62> kTlds = {
    "com",    "net",  "org", "info", "biz",  "io",    "co",   "me",  "tv",   "gg",    "app", "dev", "xyz",
    "online", "site", "top", "club", "shop", "store", "live", "pro", "link", "click", "fun", "uk",  "de",
    "fr",     "it",   "es",  "nl",   "ru",   "cn",    "jp",   "br",  "au",   "ca",    "us",  "eu",  "in",
    "ch",     "se",   "no",  "pl",   "be",   "at",    "dk",   "fi",  "cz",   "pt",    "gr",  "tk",  "ml",
    "ga",     "cf",   "ly",  "to",   "cc",   "ws",    "su",   "ie",  "nz",   "edu"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// Part of a word: letters, digits, the swap symbols, and any non-ASCII byte
/// (so a UTF-8 letter never splits a word in two).
bool IsWordChar(char c) { return IsAsciiAlnum(c) || c == '@' || c == '$' || static_cast<unsigned char>(c) >= 0x80; }
bool IsHostChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.'; }

/// Asterisks for `s`, one per code point.
void Mask(std::string& text, size_t begin, size_t end) {
  // UTF-8 continuation bytes (10xxxxxx) add no star, so a two-byte letter becomes one star and the
  // text gets a byte shorter. A caller that keeps indexes across this call needs an ASCII range.
  std::string stars;
  for (size_t i = begin; i < end; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) stars.push_back('*');
  text.replace(begin, end - begin, stars);
}

}  // namespace

// Maps byte by byte, so the length stays the same and non-ASCII bytes pass unchanged. List entries
// are mapped too, so an entry written with a digit still matches.
std::string ProfanityFilter::Normalise(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    switch (c) {
      case '0': out.push_back('o'); break;
      case '1': out.push_back('i'); break;
      case '3': out.push_back('e'); break;
      case '4': out.push_back('a'); break;
      case '5': out.push_back('s'); break;
      case '7': out.push_back('t'); break;
      case '@': out.push_back('a'); break;
      case '$': out.push_back('s'); break;
      default: out.push_back(Lower(c)); break;
    }
  }
  return out;
}

// Ignores case but undoes no letter swaps; expects the label without its dot.
bool ProfanityFilter::IsKnownTld(std::string_view label) {
  std::string l;
  for (char c : label) l.push_back(Lower(c));
  return std::find(kTlds.begin(), kTlds.end(), l) != kTlds.end();
}

void ProfanityFilter::SetWords(const std::vector<std::string>& words) {
  m_words.clear();
  for (const std::string& w : words)
    if (!w.empty()) m_words.insert(Normalise(w));
  // Set for an empty list too, so that EnsureLoaded does not bring in the file's words instead.
  m_loaded = true;
}

bool ProfanityFilter::LoadWords(std::string_view relative) {
  m_words.clear();
  // Set before the read: after a failure the list stays empty, and later lookups neither retry nor
  // log again.
  m_loaded = true;
  std::string text, error;
  if (!AssetPaths::ReadText(relative, text, error)) {
    Log::Error("Profanity word list not loaded: {}", error);
    return false;
  }
  size_t start = 0;
  // Without a final newline nl becomes text.size(), so start lands one past it and the loop stops:
  // for "ab" start goes from 0 to 3.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + start, nl - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() != '#') m_words.insert(Normalise(line));
    start = nl + 1;
  }
  return true;
}

void ProfanityFilter::EnsureLoaded() {
  if (!m_loaded) LoadWords();
}

bool ProfanityFilter::IsBadWord(std::string_view word) {
  EnsureLoaded();
  return !word.empty() && m_words.count(Normalise(word)) > 0;
}

void ProfanityFilter::ReplaceDomains(std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsHostChar(text[i])) {
      ++i;
      continue;
    }
    size_t runEnd = i;
    while (runEnd < text.size() && IsHostChar(text[runEnd])) ++runEnd;
    // A run may hold several candidates split by empty labels ("a..b.com").
    size_t segStart = i;
    while (segStart < runEnd) {
      // In "a..b.com" the first segment is "a", which has no dot; the next starts at index 3 and
      // is masked, giving "a..*****".
      size_t segEnd = text.find("..", segStart);
      if (segEnd == std::string::npos || segEnd > runEnd) segEnd = runEnd;
      // Dots and hyphens at either end are not part of the host: "x.io." at the end of a sentence
      // becomes "****." and keeps its full stop.
      size_t b = segStart, e = segEnd;
      while (b < e && (text[b] == '.' || text[b] == '-')) ++b;
      while (e > b && (text[e - 1] == '.' || text[e - 1] == '-')) --e;
      std::string_view host(text.data() + b, e - b);
      size_t lastDot = host.rfind('.');
      if (lastDot != std::string_view::npos && lastDot > 0) {
        std::string_view tld = host.substr(lastDot + 1);
        bool alphaTld = !tld.empty() && std::all_of(tld.begin(), tld.end(), IsAsciiAlpha);
        if (alphaTld && IsKnownTld(tld)) Mask(text, b, e);  // same byte count: ASCII only
      }
      segStart = segEnd + 2;
    }
    i = runEnd;
  }
}

void ProfanityFilter::ReplaceWords(std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    // The list is ASCII, so a hit is ASCII and keeps its byte length.
    if (IsBadWord(std::string_view(text.data() + i, end - i))) Mask(text, i, end);
    i = end;
  }
}

std::string ProfanityFilter::Filter(std::string_view text, bool replaceBadWords, bool replaceDomains) {
  std::string out(text);
  // Domains go first. With "idiot" on the list, masking words first would turn "idiot.com" into
  // "*****.com", whose remaining run ".com" has no dot left after trimming and would stay
  // readable.
  if (replaceDomains) ReplaceDomains(out);
  if (replaceBadWords) ReplaceWords(out);
  return out;
}

}  // namespace zb::game
