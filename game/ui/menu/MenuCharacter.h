#pragma once
// The character menu: page through skins and hats on the preview cat, see
// the level, then go on (single-player dialog or nickname). Skins are free;
// hats unlock by level, and a locked hat shows the lock overlay and greys
// out the select button.

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "game/pet/HatEntry.h"
#include "net/NetTypes.h"

namespace zb {
class Button;
class Label;
class Slider;
}  // namespace zb

namespace zb::game {

class CanvasLock;
class MenuLocalHostGame;
class MenuNickname;
class MenuStart;
class PetController;
class PetHats;
class SkinLibrary;

class MenuCharacter : public Behaviour {
  ZB_COMPONENT(MenuCharacter)

 public:
  enum class EMode : int32_t { Singleplayer = 0, Multiplayer = 1 };

  Ref<MenuStart> Start;                ///< shown by Back
  Ref<MenuNickname> NicknameSel;       ///< shown by Play in multiplayer
  Ref<MenuLocalHostGame> LocalHost;    ///< shown by Play in single-player
  Ref<SkinLibrary> SkinLib;            ///< the skins (the preview cat's own when unset)
  Ref<PetController> Pet;              ///< the preview cat
  Ref<CanvasLock> Lock;                ///< the level-lock overlay
  Ref<Label> TxtMode;                  ///< "Singleplayer" / "Multiplayer"
  Ref<Button> BtnSelect;               ///< the select (play) button
  Ref<Label> TxtExperiencePoints;      ///< "points/needed"
  Ref<Label> TxtLevel;                 ///< the boosted level
  Ref<Slider> SliderExperiencePoints;  ///< progress inside the level, 0..1
  Ref<Label> TxtSkinName;              ///< the shown skin's name (optional)
  Ref<Label> TxtHatName;               ///< "Hat k/n" or "No hat" (optional)
  Ref<Label> TxtConnection;  ///< optional: says why the select button is away ("Connecting...", "Not connected.")

  /// The empty hat and every hat of the preview cat, by required level.
  std::vector<const HatEntry*> SortedHats;

  void Show();
  void SetMode(EMode mode);
  void Next();
  void Prev();
  void NextHat();
  void PrevHat();
  void Play();
  void Back();
  void UpdateVisuals();

  EMode Mode() const { return m_mode; }
  int CurSelection() const { return m_curSelection; }
  int CurHatSelection() const { return m_curHatSelection; }
  int SkinCount() const;
  int HatCount() const { return static_cast<int>(SortedHats.size()); }
  /// The mode label's text ("Singleplayer" / "Multiplayer" in English).
  static std::string ModeName(EMode mode);
  /// The skin label's text for a skin library name ("Tabby").
  static std::string SkinDisplayName(const std::string& name, int index);

  void Awake() override;
  void OnEnable() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

  /// The hint shown instead of the select button in this connection state.
  /// attempt: which connection attempt is running (1 for the first; a retry says so).
  static std::string ConnectionHint(net::ClientState state, uint32_t attempt = 1);

 private:
  void RefreshExperience();
  void UpdateConnectionState();
  SkinLibrary* Skins() const;
  PetHats* Hats() const;

  EMode m_mode = EMode::Singleplayer;
  int m_curSelection = 0;
  int m_curHatSelection = 0;
  bool m_initDone = false;
};

}  // namespace zb::game
