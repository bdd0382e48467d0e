#pragma once
// Opens the maker's developer page in the store.

#include <string>
#include <string_view>

#include "engine/core/Behaviour.h"

namespace zb::game {

class MoreGamesButton : public Behaviour {
  ZB_COMPONENT(MoreGamesButton)

 public:
  /// Setting: the store's page of the maker's developer account.
  static constexpr std::string_view InternalMoreGamesUrl = "MoreGamesUrl";
  static constexpr std::string_view kDefaultMoreGamesUrl = "https://play.google.com/store/apps/developer?id=Zembrolt";

  /// Bound to the button's click.
  void MoreGames();
  static std::string MoreGamesUrl();

  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game
