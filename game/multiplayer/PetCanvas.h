#pragma once
// The name tag over another player's cat: the owner's nickname (3D text),
// turned to the camera, scaled down close up and hidden right next to the
// local cat; and a speech bubble with the last three chat lines of other
// players, cleared 5 s after the last one. Never over the player's own cat.
//
// A tag is a child of the cat. PetCanvasAttacher (on a level object) gives
// every cat of the level one at run time; a cat template may carry its own.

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
  Ref<TextMesh> TxtNickname;              ///< the name tag
  std::vector<Ref<TextMesh>> TxtMeshChat;  ///< layers of one bubble; all get the same text

  static constexpr float kBubbleSeconds = 5.0f;  ///< seconds of game time a bubble stays after its last line
  static constexpr size_t kMaxMessageBytes = 256;  ///< longer received lines are cut

  void SetText(const std::string& str);
  /// The bubble's text (the first layer's), "" without layers.
  std::string BubbleText() const;
  PetController* Controller() const { return m_controller.Get(); }
  bool BubbleTimerRunning() const { return static_cast<bool>(m_coShowMessage); }

  /// The tag's scale for a squared distance to the local cat (units²).
  static float ScaleForDistanceSq(float d2);
  /// Whether the name shows at that squared distance.
  static bool NameVisibleAt(float d2) { return d2 > 1.5f; }
  /// The bubble text after `msg` arrives: at most two earlier lines (trimmed,
  /// non-empty) then the new one.
  static std::string ComposeBubble(const std::string& current, const std::string& msg);

  /// Builds a tag (nickname and a two-layer bubble) under `pet` at `height`
  /// units above its pivot; returns it (already awake).
  static PetCanvas* AttachTo(PetController* pet, float height = 0.85f);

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
  std::string m_strBuilder;  ///< reused to compose the bubble
};

/// Gives every cat of the level (PetController::AllPets) a name tag when it
/// has none; tags hide themselves over the local cat and outside rooms.
class PetCanvasAttacher : public Behaviour, public net::EventCallbacks {
  ZB_COMPONENT(PetCanvasAttacher)

 public:
  float Height = 0.85f;  ///< units above the cat's pivot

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
