// The character menu: paging skins and hats with wrap-around, the level
// lock, what is stored, the experience view and the select button.
#include <gtest/gtest.h>

#include "engine/render/MeshRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/pet/PetController.h"
#include "game/pet/PetHats.h"
#include "game/pet/SkinLibrary.h"
#include "game/progression/GameSettings.h"
#include "game/ui/menu/CanvasLock.h"
#include "game/ui/menu/MenuCharacter.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Tests call Build themselves instead of relying on SetUp, because the stored skin and hat have to
// be chosen before the menu wakes.
class MenuCharacterTest : public MenuFixture {
 protected:
  /// A preview cat with three skins and hats needing levels 8, 200 and 1
  /// (rack order), and a character menu wired to it.
  void Build(int storedSkin = 0, int storedHat = 0) {
    // The selection is stored before anything is built, so the menu finds it when it wakes and
    // opens on it.
    GameSettings::SetSelectedPetSkin(storedSkin);
    GameSettings::SetSelectedPetHat(storedHat);
    Scene& s = world.ActiveScene();
    GameObject* cat = world.CreateDormant(s, "Cat");
    lib = cat->AddComponent<SkinLibrary>();
    std::vector<SkinLibraryEntry> skins(3);
    skins[0].Name = "Tabby";
    skins[1].Name = "Black";
    skins[2].Name = "Ginger";
    lib->SetEntries(skins);
    hats = cat->AddComponent<PetHats>();
    // The levels are deliberately out of order, so rack order and menu order differ. A stored hat
    // id is the rack position counted from 1, with 0 for no hat: id 1 needs level 8, id 2 level
    // 200 and id 3 level 1. The menu's sorted positions 0 to 3 therefore hold ids 0, 3, 1 and 2.
    for (int level : {8, 200, 1}) {
      GameObject* h = world.CreateDormant(s, "Hat", cat->transform());
      HatEntry e;
      e.Renderers.push_back(h->AddComponent<MeshRenderer>());
      e.RequiredLevel = level;
      hats->Hats.push_back(e);
    }
    pet = cat->AddComponent<PetController>();
    pet->SkinLib = lib;
    pet->Hats = hats;

    GameObject* lockObj = world.CreateDormant(s, "Lock");
    lock = lockObj->AddComponent<CanvasLock>();
    lock->TxtLevel = world.CreateDormant(s, "L1", lockObj->transform())->AddComponent<Label>();
    lock->TxtSliderLevel = world.CreateDormant(s, "L2", lockObj->transform())->AddComponent<Label>();
    lock->Slider = world.CreateDormant(s, "S", lockObj->transform())->AddComponent<Slider>();

    GameObject* m = world.CreateDormant(s, "Character");
    menu = m->AddComponent<MenuCharacter>();
    menu->Pet = pet;
    menu->Lock = lock;
    select = world.CreateDormant(s, "Select", m->transform())->AddComponent<Button>();
    menu->BtnSelect = select;
    menu->TxtMode = world.CreateDormant(s, "Mode", m->transform())->AddComponent<Label>();
    menu->TxtLevel = world.CreateDormant(s, "Level", m->transform())->AddComponent<Label>();
    menu->TxtExperiencePoints = world.CreateDormant(s, "Points", m->transform())->AddComponent<Label>();
    menu->SliderExperiencePoints = world.CreateDormant(s, "Progress", m->transform())->AddComponent<Slider>();
    menu->TxtSkinName = world.CreateDormant(s, "SkinName", m->transform())->AddComponent<Label>();
    // The menu wakes last, when the cat with its skins and hats and the lock panel it refers to
    // are already awake.
    world.Awaken(cat);
    world.Awaken(lockObj);
    world.Awaken(m);
  }
  // The hat on the preview cat, which can differ from the stored one while a locked hat is on
  // show.
  const HatEntry* Shown() const { return hats->ActiveHat; }

  SkinLibrary* lib = nullptr;
  PetHats* hats = nullptr;
  PetController* pet = nullptr;
  CanvasLock* lock = nullptr;
  MenuCharacter* menu = nullptr;
  Button* select = nullptr;
};

}  // namespace

TEST_F(MenuCharacterTest, HatsAreOfferedByRequiredLevelWithTheEmptyHatFirst) {
  Build();
  ASSERT_EQ(menu->HatCount(), 4);
  // The addresses are compared: the first entry has to be the shared EmptyHat object itself, not a
  // copy of it. The count of 4 is the three rack hats plus this one.
  EXPECT_EQ(menu->SortedHats[0], &PetHats::EmptyHat);
  EXPECT_EQ(menu->SortedHats[1]->RequiredLevel, 1);
  EXPECT_EQ(menu->SortedHats[2]->RequiredLevel, 8);
  EXPECT_EQ(menu->SortedHats[3]->RequiredLevel, 200);
  EXPECT_EQ(menu->CurHatSelection(), 0) << "a stored hat id of 0 opens on the first entry";
}

TEST_F(MenuCharacterTest, SkinsWrapAroundBothWaysAndEveryTurnIsStored) {
  Build(/*storedSkin=*/2);
  EXPECT_EQ(menu->CurSelection(), 2);
  // With three skins, a step forward from 2 wraps to 0. The choice is stored by the step itself,
  // with no press of the select button.
  menu->Next();
  EXPECT_EQ(menu->CurSelection(), 0) << "past the last skin comes skin 0";
  EXPECT_EQ(GameSettings::SelectedPetSkin(), 0);
  EXPECT_EQ(menu->TxtSkinName->text(), "Tabby");
  menu->Prev();
  EXPECT_EQ(menu->CurSelection(), 2) << "back from skin 0 comes the last skin";
  EXPECT_EQ(GameSettings::SelectedPetSkin(), 2);
  EXPECT_EQ(menu->TxtSkinName->text(), "Ginger");
}

TEST_F(MenuCharacterTest, BackFromTheEmptyHatShowsTheHighestLockedHat) {
  Build(0, /*storedHat=*/1);  // rack hat 1 needs level 8: position 2 of the sorted list
  EXPECT_EQ(menu->CurHatSelection(), 2);
  EXPECT_EQ(GameSettings::SelectedPetHat(), 1);
  // Two steps back go from position 2 through the level 1 hat to the empty hat. Both are unlocked,
  // so each is stored in passing and the stored id ends at 0.
  menu->PrevHat();
  menu->PrevHat();
  ASSERT_EQ(menu->CurHatSelection(), 0);
  // A third step back wraps from 0 to position 3, the hat needing level 200.
  menu->PrevHat();
  ASSERT_EQ(menu->CurHatSelection(), 3);
  EXPECT_EQ(Shown()->RequiredLevel, 200);
  // A new player's boosted level is 176.
  ASSERT_EQ(GameSettings::Experience::CurrentLevelBoosted(), 176);
  EXPECT_TRUE(lock->gameObject()->activeSelf());
  EXPECT_EQ(lock->TxtLevel->text(), "Level 200");
  EXPECT_EQ(lock->TxtSliderLevel->text(), "Level 176/200");
  EXPECT_NEAR(lock->Slider->value(), 0.88f, 1e-5f);
  EXPECT_FALSE(select->interactable());
  EXPECT_EQ(GameSettings::SelectedPetHat(), 0) << "the empty hat passed on the way was the last unlocked choice";
  // Stepping off the locked hat has to undo both effects of the lock: the panel closes and the
  // select button works again.
  menu->NextHat();
  EXPECT_EQ(menu->CurHatSelection(), 0) << "past the last hat comes the empty hat";
  EXPECT_FALSE(lock->gameObject()->activeSelf());
  EXPECT_TRUE(select->interactable());
}

TEST_F(MenuCharacterTest, ALockedHatLeavesTheStoredHatAlone) {
  Build(0, /*storedHat=*/3);  // rack hat 3 needs level 1
  EXPECT_EQ(menu->CurHatSelection(), 1);
  menu->NextHat();  // level 8: unlocked
  EXPECT_EQ(GameSettings::SelectedPetHat(), 1);
  menu->NextHat();  // level 200: locked
  EXPECT_EQ(GameSettings::SelectedPetHat(), 1);
  // Position 3 holds rack hat 2, so the cat wears id 2 while the stored id stays at 1, the last
  // unlocked hat passed.
  EXPECT_EQ(hats->GetActiveHatId(), 2) << "the cat still wears it for the preview";
}

TEST_F(MenuCharacterTest, ModeTextAndExperienceView) {
  Build();
  menu->SetMode(MenuCharacter::EMode::Multiplayer);
  EXPECT_EQ(menu->TxtMode->text(), "Multiplayer");
  menu->SetMode(MenuCharacter::EMode::Singleplayer);
  EXPECT_EQ(menu->TxtMode->text(), "Singleplayer");
  // A fractional amount makes the rounding matter: the label shows rounded points, while the
  // slider is checked against the unrounded ratio. Show comes afterwards so the view is filled
  // with the new values.
  GameSettings::Experience::EarnPoints(41.6f);
  menu->Show();
  EXPECT_EQ(menu->TxtLevel->text(), std::to_string(GameSettings::Experience::CurrentLevelBoosted()));
  EXPECT_EQ(menu->TxtExperiencePoints->text(),
            std::to_string(static_cast<long long>(GameSettings::Experience::CurrentPointsRounded())) + "/" +
                std::to_string(static_cast<long long>(GameSettings::Experience::PointsInThisLevelRounded())));
  EXPECT_NEAR(menu->SliderExperiencePoints->value(),
              GameSettings::Experience::CurrentPoints() / GameSettings::Experience::PointsInThisLevel(), 1e-5f);
}

TEST_F(MenuCharacterTest, TheSelectButtonShowsOfflineAndHidesWhileNotInTheLobby) {
  Build();
  net::Network::SetOfflineMode(true);
  menu->Show();
  EXPECT_TRUE(select->gameObject()->activeSelf());
  net::Network::SetOfflineMode(false);
  // Show is not called again, so the menu's own frame update has to notice that offline mode ended
  // and hide the button. The fixture's network reset leaves no lobby joined.
  Frames(1);
  EXPECT_FALSE(select->gameObject()->activeSelf());
}

// The hint depends on just the client state and the attempt number, so no menu or world is needed.
// A first attempt shows no count; the third adds "(try 3)".
TEST(MenuCharacterConnectionHint, SaysWhenAConnectionIsRetried) {
  struct Case {
    net::ClientState State;
    uint32_t Attempt;
    const char* Text;
  } cases[] = {
      {net::ClientState::Connecting, 1, "Connecting..."},
      {net::ClientState::Connecting, 3, "Connecting... (try 3)"},
      {net::ClientState::ConnectedToMaster, 0, "Connecting..."},  // welcomed, the lobby not yet joined
      {net::ClientState::Disconnected, 0, "Not connected."},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuCharacter::ConnectionHint(c.State, c.Attempt), c.Text);
}
