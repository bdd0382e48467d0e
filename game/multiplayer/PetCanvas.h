#pragma once
// The name tag over another player's cat: the owner's nickname (3D text),
// turned to the camera and scaled so its lines stay a readable height on
// screen (24 px close up down to 14 px far off, at a 720-line screen and
// in proportion to other heights), fading out far away and hidden right
// next to the local cat; and a speech bubble with the last three chat lines
// that cat's player sent, wrapped to a narrow column, at most kBubbleLines
// lines, cleared 5 s after the last one. Never over the player's own cat.
// Being world text, tags are drawn before the HUD and so always under it.
//
// A tag is a child of the cat, built from the prefab "UI_PetCanvas".
// PetCanvasAttacher (on a level object) gives every cat of the level one at
// run time; a cat template may carry its own.

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"
#include "net/NetworkCallbacks.h"

namespace zb {
class TextMesh;
}

namespace zb::game {

class PetController;

class PetCanvas : public Behaviour, public net::EventCallbacks {
  ZB_COMPONENT(PetCanvas)

 public:
  Ref<TextMesh> TxtNickname;               ///< the name tag
  std::vector<Ref<TextMesh>> TxtMeshChat;  ///< layers of one bubble; all get the same text

  static constexpr float kBubbleSeconds = 5.0f;    ///< seconds of game time a bubble stays after its last line
  static constexpr size_t kMaxMessageBytes = 256;  ///< longer received lines are cut
  static constexpr size_t kBubbleMessages = 3;     ///< the newest line and at most two earlier ones
  static constexpr float kBubbleWidth = 15;        ///< bubble line width in line heights (about a third of the screen)
  static constexpr size_t kBubbleLines = 4;        ///< bubble lines at most; a longer text ends in "…"
  static constexpr float kNearPixels = 24.0f;      ///< a name line's height close up, on a 720-line screen
  static constexpr float kFarPixels = 14.0f;       ///< the same far off
  static constexpr float kFadeFrom = 14.0f;        ///< camera distance (units) where the tag starts to fade
  static constexpr float kFadeTo = 28.0f;          ///< and where it is gone
  static constexpr const char* kPrefab = "UI_PetCanvas";

  void SetText(const std::string& str);
  /// The bubble's text (the first layer's), "" without layers.
  std::string BubbleText() const;
  PetController* Controller() const { return m_controller.Get(); }
  bool BubbleTimerRunning() const { return static_cast<bool>(m_coShowMessage); }

  /// The on-screen height (pixels) of a name line seen from `distance`
  /// units, for a screen `screenHeight` pixels high.
  static float PixelHeightAt(float distance, float screenHeight);
  /// The tag's scale that draws a line of `characterSize` units at
  /// `pixels` on screen from `distance` units with a vertical field of view
  /// of `fovDegrees` on a `screenHeight`-pixel screen.
  static float ScaleForPixels(float pixels, float distance, float fovDegrees, float screenHeight, float characterSize);
  /// The tag's opacity at a camera distance (1 near, 0 from kFadeTo on).
  static float AlphaAt(float distance);
  /// Whether the name shows at a squared distance to the local cat.
  static bool NameVisibleAt(float d2) { return d2 > 1.5f; }
  /// The messages kept after `msg` arrives: trimmed, non-empty, at most
  /// kBubbleMessages, oldest first.
  static std::vector<std::string> KeepMessages(std::vector<std::string> kept, const std::string& msg);
  /// The bubble's text for the kept messages: each wrapped to kBubbleWidth
  /// (at spaces; a longer word is broken), the newest at the bottom, earlier
  /// ones above while they fit whole in kBubbleLines; a newest message that
  /// does not fit alone shows its first lines, the last ending in "…".
  static std::string LayoutBubble(const std::vector<std::string>& messages);

  /// Builds a tag (prefab UI_PetCanvas) under `pet` at `height` units above
  /// its pivot; returns it (already awake), or null when the prefab is missing.
  static PetCanvas* AttachTo(PetController* pet, float height = 0.42f);

  /// Puts an (already filtered and escaped) line into the bubble and
  /// restarts the 5 s clear.
  void ShowBubble(std::string msg);

  void OnEvent(uint8_t code, const net::Value& content, int senderActor) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Routine ShowMessage(std::string msg);

  Ref<PetController> m_controller;
  RoutineHandle m_coShowMessage;
  std::string m_strBuilder;                      ///< reused to compose the bubble
  std::vector<std::string> m_messages;           ///< what the bubble shows, oldest first
  std::vector<Color> m_colors, m_outlineColors;  ///< the texts' own colours, faded by distance
  void Fade(float alpha);
  std::vector<TextMesh*> Texts() const;
};

/// Gives every cat of the level (PetController::AllPets) a name tag when it
/// has none; tags hide themselves over the local cat and outside rooms.
class PetCanvasAttacher : public Behaviour, public net::EventCallbacks {
  ZB_COMPONENT(PetCanvasAttacher)

 public:
  float Height = 0.42f;  ///< units above the cat's pivot (just above its ears)

  /// Tags every cat that has none yet; returns the tags made now.
  std::vector<PetCanvas*> EnsureTags();
  void OnEvent(uint8_t code, const net::Value& content, int senderActor) override;

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

 private:
  std::vector<Ref<PetController>> m_done;
};

}  // namespace zb::game
