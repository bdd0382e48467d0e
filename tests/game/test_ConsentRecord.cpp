// The consent record: birth year and age by calendar year, the kinds of
// agreement and their dates, withdrawal keeping what it should.
#include "test_ConsentFixture.h"

#include "game/consent/LocalDate.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/consent/MenuPolicySetup.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

class ConsentRecordTest : public FrontFixture {};

TEST_F(ConsentRecordTest, BirthYearIsEntryYearMinusAgeAndAgeMovesOnFirstJanuary) {
  Clock::SetFixed(Clock::TicksFromCivil(2026, 6, 15, 9));
  MenuPolicyHelper::SetBirthyear(10);
  // 2026 - 10 = 2016: the year is stored, not the age, so the age can move on without another
  // write.
  EXPECT_EQ(Store().GetInt("policy_year"), 2016);
  EXPECT_FALSE(Store().HasUnsavedChanges()) << "every write is saved at once";
  EXPECT_EQ(MenuPolicyHelper::GetAge(), 10);
  Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 31, 23, 59, 59));
  EXPECT_EQ(MenuPolicyHelper::GetAge(), 10);
  // One second after the previous check the year changes, and the age becomes 2027 - 2016 = 11,
  // whatever the real birthday.
  Clock::SetFixed(Clock::TicksFromCivil(2027, 1, 1, 0, 0, 0));
  EXPECT_EQ(MenuPolicyHelper::GetAge(), 11);
  // With just a year stored, the birthday is taken as 1 January at midnight.
  EXPECT_EQ(MenuPolicyHelper::GetBirthdayAsDateTime(), Clock::TicksFromCivil(2016, 1, 1));
}

TEST_F(ConsentRecordTest, NothingStoredCountsAsBornIn2000) {
  EXPECT_FALSE(MenuPolicyHelper::IsBirthyearKnown());
  EXPECT_EQ(MenuPolicyHelper::GetBirthyear(), 2000);
  // The fixture's clock stands in 2026, so the default year gives 2026 - 2000 = 26.
  EXPECT_EQ(MenuPolicyHelper::GetAge(), 26);
  EXPECT_FALSE(MenuPolicyHelper::HasAgreedToPolicy());
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "");
  EXPECT_EQ(MenuPolicyHelper::GetConsentWithdrawDate(), "");
  EXPECT_EQ(log.Count(), 0u) << "a missing birth year is not logged";
}

// Checks both sides of each limit: personalised ads begin at 16 and adulthood at 21. Each age
// passes through the stored birth year, so the clock must not change between setting and checking.
TEST_F(ConsentRecordTest, AgeThresholds) {
  struct Case {
    int age;
    bool personalized, adult;
  } cases[] = {{15, false, false}, {16, true, false}, {20, true, false}, {21, true, true}};
  for (const Case& c : cases) {
    MenuPolicyHelper::SetBirthyear(c.age);
    EXPECT_EQ(MenuPolicyHelper::AgeAllowsPersonalizedAds(), c.personalized) << c.age;
    EXPECT_EQ(MenuPolicyHelper::AgeIsAdult(), c.adult) << c.age;
  }
}

// Walks one record through a non-EU agreement, an EU agreement, a withdrawal and a new agreement.
// The clock moves before the first three steps, so each date shows which step wrote it.
TEST_F(ConsentRecordTest, AgreementKindsAndWithdrawal) {
  Clock::SetFixed(Clock::TicksFromCivil(2026, 3, 7, 18));
  MenuPolicyHelper::AgreeNonEU();
  EXPECT_TRUE(MenuPolicyHelper::HasAgreedToPolicy());
  EXPECT_FALSE(MenuPolicyHelper::IsEuConsent());
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "3/7/2026");

  Clock::SetFixed(Clock::TicksFromCivil(2026, 11, 12, 8));
  MenuPolicyHelper::AgreePolicy();
  EXPECT_TRUE(MenuPolicyHelper::HasAgreedToPolicy());
  EXPECT_TRUE(MenuPolicyHelper::IsEuConsent());
  // The EU agreement is stored as 2, the value by which the withdraw button's test tells it from a
  // plain 1.
  EXPECT_EQ(Store().GetInt("policy"), 2);
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "11/12/2026");

  // Gives 2026 - 30 = 1996, checked again after the withdrawal.
  MenuPolicyHelper::SetBirthyear(30);
  Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 1, 8));
  MenuPolicyHelper::WithdrawConsent();
  EXPECT_FALSE(MenuPolicyHelper::HasAgreedToPolicy());
  EXPECT_FALSE(MenuPolicyHelper::IsEuConsent());
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "11/12/2026") << "withdrawal keeps the last agreement date";
  EXPECT_EQ(MenuPolicyHelper::GetConsentWithdrawDate(), "12/1/2026");
  EXPECT_EQ(MenuPolicyHelper::GetBirthyear(), 1996) << "withdrawal keeps the birth year";
  EXPECT_FALSE(Store().HasUnsavedChanges());

  MenuPolicyHelper::AgreePolicy();  // agreeing again after a withdrawal
  EXPECT_TRUE(MenuPolicyHelper::IsEuConsent());
  // A new agreement does not clear the old withdrawal date, so a date here does not mean that
  // consent is withdrawn now.
  EXPECT_EQ(MenuPolicyHelper::GetConsentWithdrawDate(), "12/1/2026");
}

TEST_F(ConsentRecordTest, ProductName) { EXPECT_EQ(MenuPolicySetup::GetProductName(), "Zembrolt"); }

TEST(LocalDateTest, ShortAndInvariantTextsAndParsing) {
  LocalDate d{2026, 3, 7};
  EXPECT_EQ(d.ShortDateText(), "3/7/2026");
  EXPECT_EQ(d.InvariantGeneralText(), "03/07/2026 00:00:00");
  // The last second of a leap day must still give day 29: the time of day is dropped, not rounded
  // up.
  EXPECT_EQ(LocalDate::FromTicks(Clock::TicksFromCivil(2024, 2, 29, 23, 59, 59)).day, 29);
  EXPECT_EQ(LocalDate::FromTicks(Clock::TicksFromCivil(1, 1, 1)).year, 1);
  // Noon on day 366 of a leap year, where a slip in the day count would show as the next January.
  EXPECT_EQ(LocalDate::FromTicks(Clock::TicksFromCivil(2000, 12, 31, 12)).month, 12);

  // Accepted texts are month first, with optional time, seconds, AM or PM and outer spaces;
  // 12:30:05 AM means 0:30:05. Refused ones include impossible dates such as 02/29/2025, hour 24,
  // trailing text and year-first order.
  struct Case {
    const char* text;
    int64_t expect;  ///< -1: refused
  } cases[] = {
      {"03/07/2026 00:00:00", Clock::TicksFromCivil(2026, 3, 7)},
      {"3/7/2026", Clock::TicksFromCivil(2026, 3, 7)},
      {" 12/31/2025 23:15 ", Clock::TicksFromCivil(2025, 12, 31, 23, 15)},
      {"1/2/2026 12:30:05 AM", Clock::TicksFromCivil(2026, 1, 2, 0, 30, 5)},
      {"1/2/2026 1:00:00 PM", Clock::TicksFromCivil(2026, 1, 2, 13)},
      {"", -1},
      {"garbage", -1},
      {"13/01/2026 00:00:00", -1},
      {"02/30/2026", -1},
      {"02/29/2025", -1},
      {"03/07/2026 24:00:00", -1},
      {"03/07/2026 00:00:00 xyz", -1},
      {"2026-03-07", -1},
  };
  for (const Case& c : cases) {
    auto got = LocalDate::ParseDateTime(c.text);
    if (c.expect < 0)
      EXPECT_FALSE(got.has_value()) << c.text;
    else {
      // Stops the test here if parsing failed, because the next line reads the value.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.expect) << c.text;
    }
  }
}

}  // namespace
