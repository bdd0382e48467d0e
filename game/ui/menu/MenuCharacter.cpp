/*
 * Keeps two paging positions, one for skins and one for hats, and shows them on the preview cat.
 * Awake restores both from the stored settings; the paging buttons move one of them and then call
 * UpdateVisuals, which dresses the cat, fills in the labels, stores the choice and sets the lock.
 * Separately, Update watches the connection and swaps the select button for a hint while no game
 * can be started.
 */
#include "game/ui/menu/MenuCharacter.h"

#include <fmt/format.h>
#include <cmath>

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/MenuLocalHostGame.h"
#include "game/multiplayer/MenuNickname.h"
#include "game/pet/PetController.h"
#include "game/pet/PetHats.h"
#include "game/pet/SkinLibrary.h"
#include "game/progression/GameSettings.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/menu/CanvasLock.h"
#include "game/ui/menu/MenuStart.h"
#include "net/Network.h"

namespace zb::game {

SkinLibrary* MenuCharacter::Skins() const {
  if (SkinLibrary* s = SkinLib.Get()) return s;
  PetController* pet = Pet.Get();
  return pet ? pet->SkinLib.Get() : nullptr;
}

PetHats* MenuCharacter::Hats() const {
  PetController* pet = Pet.Get();
  return pet ? pet->Hats.Get() : nullptr;
}

int MenuCharacter::SkinCount() const {
  SkinLibrary* s = Skins();
  return s ? s->Count() : 0;
}

void MenuCharacter::Awake() {
  // A second call must not put the paging positions back to the stored ones.
  if (m_initDone) return;
  m_initDone = true;
  if (PetHats* hats = Hats()) SortedHats = hats->GetHatsSortedByLevel();
  // Keeps at least one entry in the list, so that hat paging has something to show without a
  // preview cat.
  if (SortedHats.empty()) SortedHats.push_back(&PetHats::EmptyHat);
  m_curSelection = GameSettings::SelectedPetSkin();
  m_curHatSelection = 0;
  const int storedHat = GameSettings::SelectedPetHat();
  // Stored ids count from 1: id 3 is Hats[2]. Its position in SortedHats can differ, so the entry
  // is looked up by address; an id that is 0, out of range or not found leaves position 0.
  if (PetHats* hats = Hats(); hats && storedHat > 0 && storedHat <= static_cast<int>(hats->Hats.size())) {
    const HatEntry* wanted = &hats->Hats[static_cast<size_t>(storedHat - 1)];
    for (size_t i = 0; i < SortedHats.size(); ++i)
      if (SortedHats[i] == wanted) {
        m_curHatSelection = static_cast<int>(i);
        break;
      }
  }
  RefreshExperience();
  UpdateVisuals();
}

void MenuCharacter::OnEnable() { RefreshExperience(); }

void MenuCharacter::Update() { UpdateConnectionState(); }

void MenuCharacter::RefreshExperience() {
  using E = GameSettings::Experience;
  if (Label* l = TxtExperiencePoints.Get())
    l->SetText(fmt::format("{}/{}", static_cast<long long>(E::CurrentPointsRounded()),
                           static_cast<long long>(E::PointsInThisLevelRounded())));
  if (Label* l = TxtLevel.Get()) l->SetText(std::to_string(E::CurrentLevelBoosted()));
  if (Slider* s = SliderExperiencePoints.Get()) {
    // 30 points of 120 give 0.25; a level that needs nothing shows an empty bar instead of
    // dividing by zero.
    float need = E::PointsInThisLevel();
    s->SetValue(need > 0 ? E::CurrentPoints() / need : 0.0f);
  }
}

void MenuCharacter::UpdateConnectionState() {
  Button* b = BtnSelect.Get();
  if (!b) return;
  // Online, a connection alone is not enough: the lobby must be joined as well.
  bool ready = net::Network::OfflineMode() || (net::Network::IsConnected() && net::Network::InLobby());
  // Update comes through here every frame, so the active flag is set just when it changes.
  if (b->gameObject()->activeSelf() != ready) b->gameObject()->SetActive(ready);
  if (Label* hint = TxtConnection.Get()) {
    // In the select button's place while it is away, so a player who waits
    // knows for what.
    if (hint->gameObject()->activeSelf() == ready) hint->gameObject()->SetActive(!ready);
    if (!ready) hint->SetText(ConnectionHint(net::Network::State(), net::Network::ConnectAttempt()));
  }
}

std::string MenuCharacter::ConnectionHint(net::ClientState state, uint32_t attempt) {
  switch (state) {
    case net::ClientState::Disconnected:
    case net::ClientState::Disconnecting: return Loc::Text("menu.not_connected");
    case net::ClientState::Connecting:
      // The network dropped the first attempts: the player sees it is still trying.
      if (attempt > 1) return Loc::Format("menu.connecting.retry", {std::to_string(attempt)});
      return Loc::Text("menu.connecting");
    // Also covers being connected but not yet in the lobby, when the select button is still away.
    default: return Loc::Text("menu.connecting");
  }
}

std::string MenuCharacter::ModeName(EMode mode) {
  return Loc::Text(mode == EMode::Multiplayer ? "menu.multiplayer" : "menu.singleplayer");
}

std::string MenuCharacter::SkinDisplayName(const std::string& name, int index) {
  // The skin library's names are designer names ("Tabby"); the tables hold
  // them as "skin.tabby". A skin without a name or key shows its number.
  std::string key = "skin.";
  // Only A to Z are lowered, and spaces become underscores: "Red Tabby" looks up skin.red_tabby.
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c == ' ' ? '_' : c;
  if (!name.empty() && Loc::Has(key)) return Loc::Text(key);
  return Loc::Format("menu.skin_n", {std::to_string(index + 1)});
}

void MenuCharacter::Show() {
  // Done before the menu is activated, so it does not appear with the button or level of its last
  // visit.
  UpdateConnectionState();
  RefreshExperience();
  gameObject()->SetActive(true);
  UpdateVisuals();
}

void MenuCharacter::SetMode(EMode mode) {
  m_mode = mode;
  if (Label* l = TxtMode.Get()) l->SetText(ModeName(mode));
}

void MenuCharacter::UpdateVisuals() {
  PetController* pet = Pet.Get();
  const int skins = SkinCount();
  if (pet && skins > 0 && m_curSelection >= 0 && m_curSelection < skins) pet->SetSkin(m_curSelection);
  if (Label* l = TxtSkinName.Get()) {
    const SkinLibraryEntry* e = Skins() ? Skins()->Find(m_curSelection) : nullptr;
    l->SetText(SkinDisplayName(e ? e->Name : std::string(), m_curSelection));
  }
  // Catches a position outside the list, such as the -1 that PrevHat makes from an empty one.
  if (m_curHatSelection < 0 || m_curHatSelection >= HatCount()) m_curHatSelection = 0;
  const HatEntry* hat = SortedHats.empty() ? &PetHats::EmptyHat : SortedHats[static_cast<size_t>(m_curHatSelection)];
  PetHats* hats = Hats();
  if (hats) hats->SetHat(*hat);
  // The empty hat is left out of the total: with 5 entries, the one at position 2 shows as 2 of 4.
  if (Label* l = TxtHatName.Get())
    l->SetText(hat == &PetHats::EmptyHat
                   ? Loc::Text("menu.no_hat")
                   : Loc::Format("menu.hat_n", {std::to_string(m_curHatSelection), std::to_string(HatCount() - 1)}));
  GameSettings::SetSelectedPetSkin(m_curSelection);
  // The preview wears a locked hat too, but the stored hat then stays as it was.
  if (hat->MeetsLevel()) {
    if (CanvasLock* lock = Lock.Get()) lock->HideLock();
    if (Button* b = BtnSelect.Get()) b->SetInteractable(true);
    // The id comes from what the cat wears now, so SetHat above must run first.
    if (hats) GameSettings::SetSelectedPetHat(hats->GetActiveHatId());
  } else {
    if (Button* b = BtnSelect.Get()) b->SetInteractable(false);
    if (CanvasLock* lock = Lock.Get()) lock->ShowLock(hat->RequiredLevel);
  }
}

void MenuCharacter::Next() {
  UIFX::ButtonClick();
  const int n = SkinCount();
  // With 3 skins, 2 wraps to 0; without skins the position stays 0.
  m_curSelection = m_curSelection + 1 >= n ? 0 : m_curSelection + 1;
  UpdateVisuals();
}

void MenuCharacter::Prev() {
  UIFX::ButtonClick();
  const int n = SkinCount();
  // With 3 skins, 0 wraps to 2; without skins the result is 0 rather than -1.
  m_curSelection = m_curSelection - 1 < 0 ? (n > 0 ? n - 1 : 0) : m_curSelection - 1;
  UpdateVisuals();
}

void MenuCharacter::NextHat() {
  UIFX::ButtonClick();
  // With 5 entries, the empty hat included, 4 wraps to 0. Locked hats are not skipped.
  m_curHatSelection = m_curHatSelection + 1 > HatCount() - 1 ? 0 : m_curHatSelection + 1;
  UpdateVisuals();
}

void MenuCharacter::PrevHat() {
  UIFX::ButtonClick();
  m_curHatSelection = m_curHatSelection - 1 < 0 ? HatCount() - 1 : m_curHatSelection - 1;
  UpdateVisuals();
}

void MenuCharacter::Play() {
  UIFX::ButtonClick();
  if (m_mode == EMode::Multiplayer) {
    // The nickname screen takes this menu's place, while the single-player dialog opens with the
    // menu still active.
    gameObject()->SetActive(false);
    if (MenuNickname* n = NicknameSel.Get()) n->Show();
  } else if (MenuLocalHostGame* h = LocalHost.Get()) {
    h->Show();
  }
}

void MenuCharacter::Back() {
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
  if (MenuStart* s = Start.Get()) s->Show();
}

void MenuCharacter::Reflect(FieldVisitor& v) {
  v.Field("Start", Start);
  v.Field("NicknameSel", NicknameSel);
  v.Field("LocalHost", LocalHost);
  v.Field("SkinLib", SkinLib);
  v.Field("Pet", Pet);
  v.Field("Lock", Lock);
  v.Field("TxtMode", TxtMode);
  v.Field("BtnSelect", BtnSelect);
  v.Field("TxtConnection", TxtConnection);
  v.Field("TxtExperiencePoints", TxtExperiencePoints);
  v.Field("TxtLevel", TxtLevel);
  v.Field("SliderExperiencePoints", SliderExperiencePoints);
  v.Field("TxtSkinName", TxtSkinName);
  v.Field("TxtHatName", TxtHatName);
  v.Method("Show", &MenuCharacter::Show);
  v.Method("Next", &MenuCharacter::Next);
  v.Method("Prev", &MenuCharacter::Prev);
  v.Method("NextHat", &MenuCharacter::NextHat);
  v.Method("PrevHat", &MenuCharacter::PrevHat);
  v.Method("Play", &MenuCharacter::Play);
  v.Method("Back", &MenuCharacter::Back);
}

}  // namespace zb::game
