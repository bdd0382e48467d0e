#pragma once
// The rate-the-game button: shown only after 7 counted starts with the
// third calendar day after the first start begun; opens the game's store page.

#include <cstdint>
#include <string_view>

#include "engine/core/Behaviour.h"

namespace zb::game {

class ReviewButton : public Behaviour {
  ZB_COMPONENT(ReviewButton)

 public:
  static constexpr std::string_view APP_STARTUP = "app_startup";          ///< int: review buttons created, all runs
  static constexpr std::string_view APP_FIRST_START = "app_first_start";  ///< text: date of the first count
  /// Setting: the store page of the game, where players rate it.
  static constexpr std::string_view InternalReviewUrl = "ReviewUrl";
  static constexpr std::string_view kDefaultReviewUrl = "market://details?id=com.zembrolt.game";

  /// Bound to the button's click.
  void RateApp();

  /// Whether rating is offered now; rewrites an unreadable first-start date.
  static bool CanRate();
  static std::string ReviewUrl();

  void Awake() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game
