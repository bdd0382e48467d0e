// The profanity filter: whole words with letter swaps, and domain names,
// each replaced by asterisks of the same length.
#include <gtest/gtest.h>

#include "game/multiplayer/ProfanityFilter.h"

using namespace zb::game;

namespace {
// One row of the table. The name becomes the end of the test's name, so it must be unique in the
// table and hold nothing but ASCII letters and digits, or gtest refuses to register it.
struct Case {
  const char* name;
  const char* in;
  const char* out;
};
class ProfanityTest : public ::testing::TestWithParam<Case> {
 protected:
  // Runs once before the first row. The word list is static state of the filter, so the tests
  // below that replace it must load it again before they end.
  static void SetUpTestSuite() { ASSERT_TRUE(ProfanityFilter::LoadWords()); }
};
}  // namespace

TEST_P(ProfanityTest, Filters) { EXPECT_EQ(ProfanityFilter::Filter(GetParam().in), GetParam().out) << GetParam().in; }

INSTANTIATE_TEST_SUITE_P(Table, ProfanityTest,
                         ::testing::Values(Case{"Clean", "hello kitty", "hello kitty"},
                                           Case{"WholeWord", "you idiot!", "you *****!"},
                                           Case{"AnyCase", "IdIoT", "*****"}, Case{"Substitutions", "1d10t", "*****"},
                                           Case{"SymbolSubstitutions", "@$$", "***"}, Case{"FiveAndFour", "4ss", "***"},
                                           Case{"NotInsideOtherWords", "class grass assassin", "class grass assassin"},
                                           Case{"SeveralWords", "stupid jerk", "****** ****"},
                                           Case{"Domain", "visit cats.example.com now", "visit **************** now"},
                                           Case{"DomainWithScheme", "http://www.meow.io/x", "http://***********/x"},
                                           Case{"EmailHost", "mail bob@kitty.net", "mail bob@*********"},
                                           Case{"UnknownTld", "file.txt and v1.2", "file.txt and v1.2"},
                                           Case{"NumbersAreNoDomain", "pi is 3.14", "pi is 3.14"},
                                           Case{"TrailingDot", "see cats.com.", "see ********."},
                                           Case{"Unicode", "Kätzchen idiot", "Kätzchen *****"}, Case{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfanityFilter, EachFilterCanBeLeftOut) {
  ASSERT_TRUE(ProfanityFilter::LoadWords());
  // The second argument switches the word filter and the third the domain filter; both are on when
  // left out.
  EXPECT_EQ(ProfanityFilter::Filter("idiot at cats.com", false, true), "idiot at ********");
  EXPECT_EQ(ProfanityFilter::Filter("idiot at cats.com", true, false), "***** at cats.com");
}

TEST(ProfanityFilter, AnEmptyListFiltersNoWordsButStillDomains) {
  ProfanityFilter::SetWords({});
  EXPECT_EQ(ProfanityFilter::Filter("idiot cats.com"), "idiot ********");
  // The list entry has a capital and the input has none, with 3 for e, so case must not matter on
  // the list's side either.
  ProfanityFilter::SetWords({"Meanie"});
  EXPECT_EQ(ProfanityFilter::Filter("you m3anie"), "you ******");
  ASSERT_TRUE(ProfanityFilter::LoadWords());
}

TEST(ProfanityFilter, AMissingListLogsAndFiltersNoWords) {
  // A failed load must not leave an earlier list in force: "idiot" passes untouched afterwards.
  EXPECT_FALSE(ProfanityFilter::LoadWords("profanity/none.txt"));
  EXPECT_EQ(ProfanityFilter::Filter("idiot"), "idiot");
  ASSERT_TRUE(ProfanityFilter::LoadWords());
}
