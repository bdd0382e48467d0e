// The review button's start count and first-start date (including a
// corrupted date), and both store links: settings, allowed schemes only.
#include "test_ConsentFixture.h"

#include "engine/platform/OpenUrl.h"
#include "game/consent/LocalDate.h"
#include "game/tools/MoreGamesButton.h"
#include "game/tools/ReviewButton.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Gives a date in the text form the button stores, so that a test can plant a first start of its
// own choice.
std::string LocalDate_Text(int64_t ticks) { return LocalDate::FromTicks(ticks).InvariantGeneralText(); }

// Catches links in a list instead of handing them to the system, and plays the menu's creation of
// the button as often as a test needs.
class ReviewTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    OpenUrl::SetLauncher([this](const std::string& u) {
      opened.push_back(u);
      return true;
    });
  }
  void TearDown() override {
    // The launcher holds a pointer to this fixture and is static, so it has to go before the
    // fixture does.
    OpenUrl::SetLauncher(nullptr);
    FrontFixture::TearDown();
  }
  /// Creates a review button as the menu scene does; returns whether it shows.
  bool Create() {
    // The object stays dormant until the component is on it; waking it then runs the button's
    // start, which counts and decides.
    GameObject* go = world.CreateDormant(world.ActiveScene(), "ReviewButton");
    go->AddComponent<ReviewButton>();
    world.Awaken(go);
    // The button hides by switching its own object off, so the state is read before the object is
    // destroyed.
    bool shown = go->activeSelf();
    World::Destroy(go);
    Frames(1);
    return shown;
  }
  std::vector<std::string> opened;
};

TEST_F(ReviewTest, FirstCreationCountsOneStoresTodayAndHides) {
  Clock::SetFixed(Clock::TicksFromCivil(2026, 3, 7, 15, 30));
  EXPECT_FALSE(Create());
  EXPECT_EQ(Store().GetInt("app_startup"), 1);
  // The time of day is dropped: 15:30 on the 7th is stored as midnight of the 7th, which makes the
  // later comparison one of calendar days.
  EXPECT_EQ(Store().GetString("app_first_start"), "03/07/2026 00:00:00");
  // The button has to save at once, since a count kept in memory would be lost if the game ended
  // abruptly.
  EXPECT_FALSE(Store().HasUnsavedChanges());
}

// Both conditions must hold together. The count includes the creation under test, so 6 stored
// makes 7 and is enough, while 5 stored makes 6 and is not, even after ten days. The date is
// enough from midnight of the third day after: a first start on March 1 passes at 00:00 on the
// 4th, not one second earlier.
TEST_F(ReviewTest, StartsAndDays) {
  struct Case {
    const char* what;
    int startsBefore;      ///< stored count before this creation
    int64_t firstStartAt;  ///< ticks of the stored first start
    int64_t now;
    bool shown;
  } cases[] = {
      {"seventh start, three days on", 6, Clock::TicksFromCivil(2026, 3, 1), Clock::TicksFromCivil(2026, 3, 4, 0, 0, 1),
       true},
      {"seventh start, exactly at midnight of the 4th", 6, Clock::TicksFromCivil(2026, 3, 1),
       Clock::TicksFromCivil(2026, 3, 4), true},
      {"seventh start, late on the 3rd", 6, Clock::TicksFromCivil(2026, 3, 1),
       Clock::TicksFromCivil(2026, 3, 3, 23, 59, 59), false},
      {"100 starts, two days on", 99, Clock::TicksFromCivil(2026, 3, 1), Clock::TicksFromCivil(2026, 3, 3, 12), false},
      {"6 starts, ten days on", 5, Clock::TicksFromCivil(2026, 3, 1), Clock::TicksFromCivil(2026, 3, 11), false},
  };
  for (const Case& c : cases) {
    // Clears what the case before wrote, as each creation raises the stored count.
    Store().DeleteAll();
    Store().SetInt("app_startup", c.startsBefore);
    Store().SetString("app_first_start", LocalDate_Text(c.firstStartAt));
    Clock::SetFixed(c.now);
    EXPECT_EQ(Create(), c.shown) << c.what;
    // The count goes up whether the button shows or not.
    EXPECT_EQ(Store().GetInt("app_startup"), c.startsBefore + 1) << c.what;
  }
}

// Only the days start over, not the starts. The stored 50 must survive the bad date, or the third
// creation here would stand at 3 starts and stay hidden.
TEST_F(ReviewTest, ACorruptedDateIsReplacedByTodayAndTheCountBeginsAnew) {
  Store().SetInt("app_startup", 50);
  Store().SetString("app_first_start", "not a date");
  Clock::SetFixed(Clock::TicksFromCivil(2026, 5, 10, 18));
  EXPECT_FALSE(Create());
  EXPECT_EQ(Store().GetString("app_first_start"), "05/10/2026 00:00:00");
  Clock::SetFixed(Clock::TicksFromCivil(2026, 5, 12, 23));
  EXPECT_FALSE(Create()) << "still before the third calendar day";
  Clock::SetFixed(Clock::TicksFromCivil(2026, 5, 13, 0, 0, 1));
  EXPECT_TRUE(Create());
  // A stored value of another kind reads as empty text: replaced the same way.
  Store().SetInt("app_first_start", 7);
  // The clock still stands on May 13, so that day becomes the new first start and the button hides
  // again.
  EXPECT_FALSE(Create());
  EXPECT_EQ(Store().GetString("app_first_start"), "05/13/2026 00:00:00");
}

TEST_F(ReviewTest, LinksComeFromSettingsAndOnlyStoreOrWebLinksOpen) {
  GameObject* go = world.CreateGameObject("Links");
  auto* review = go->AddComponent<ReviewButton>();
  auto* more = go->AddComponent<MoreGamesButton>();
  go->SetActive(true);
  review->RateApp();
  more->MoreGames();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], ReviewButton::kDefaultReviewUrl);
  EXPECT_EQ(opened[1], MoreGamesButton::kDefaultMoreGamesUrl);

  // Set after both components exist: the link is looked up at each click, not kept from the start.
  Store().SetString(ReviewButton::InternalReviewUrl, "market://details?id=com.example.other");
  Store().SetString(MoreGamesButton::InternalMoreGamesUrl, "file:///bin/sh");
  review->RateApp();
  // A refused link opens nothing at all; it does not fall back to the default, which would make
  // four entries.
  more->MoreGames();
  ASSERT_EQ(opened.size(), 3u) << "a file link is refused";
  EXPECT_EQ(opened[2], "market://details?id=com.example.other");
}

}  // namespace
