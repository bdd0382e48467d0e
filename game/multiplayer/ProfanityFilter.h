#pragma once
// Hides offending words and web addresses in texts that other players typed
// (room names, nicknames, chat lines). Each hit becomes asterisks of the same
// length, so the shape of the line stays and nothing new can be spelled.
//
//   std::string shown = ProfanityFilter::Filter(roomName);  // words and domains
//
// Words: whole words from assets/profanity/words.txt (read once on first
// use), compared without case and with the common letter swaps undone
// ("1d10t" is "idiot"). Domains: anything shaped like a host name whose last
// label is a known top-level domain ("cats.example.com", "www.x.io").

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zb::game {

class ProfanityFilter {
 public:
  /// The text with bad words and/or domain names replaced by asterisks.
  static std::string Filter(std::string_view text, bool replaceBadWords = true, bool replaceDomains = true);

  /// A word the list holds (after normalising).
  static bool IsBadWord(std::string_view word);
  /// Lower case with the letter swaps undone: "1D10T" -> "idiot".
  static std::string Normalise(std::string_view word);
  /// Whether `label` is a top-level domain the filter knows ("com", "io").
  static bool IsKnownTld(std::string_view label);

  /// Replaces the word list (tests, tools); an empty list filters no words.
  static void SetWords(const std::vector<std::string>& words);
  /// Reads the list from `relative` below the assets folder; false (and one
  /// log line) when it cannot be read, leaving no words.
  static bool LoadWords(std::string_view relative = "profanity/words.txt");

 private:
  static void EnsureLoaded();
  static void ReplaceDomains(std::string& text);
  static void ReplaceWords(std::string& text);

  static inline std::unordered_set<std::string> m_words;
  static inline bool m_loaded = false;
};

}  // namespace zb::game
