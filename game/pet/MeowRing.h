#pragma once
// The meow, seen: a ring that swells and fades around the cat's head. It is
// turned to face the camera so it reads as a ring from any side (behind the
// cat too), and it grows with the camera's distance beyond a reference one,
// so it stays about as big on screen from afar.
//
//   {"type": "MeowRing", "Ring": "MeowRing/Ring"}   // Ring: a flat torus
//   ring->Play();                                     // on each meow

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb {
class MeshRenderer;
}

namespace zb::game {

class MeowRing : public Behaviour {
  ZB_COMPONENT(MeowRing)

 public:
  Ref<MeshRenderer> Ring;               ///< a torus about its local y axis; hidden between meows
  float Duration = 0.6f;                ///< seconds from the meow until the ring is gone
  float StartScale = 0.35f;             ///< ring scale at the meow
  float EndScale = 1.6f;                ///< and when it is gone
  float ReferenceDistance = 2.0f;       ///< camera distance up to which the sizes hold; further off they grow with it
  float MaxGrowth = 4.0f;               ///< at most this many times the sizes
  Color Tint{1.0f, 1.0f, 1.0f, 0.85f};  ///< the colour at the meow; it fades to clear

  /// Starts the ring afresh (a meow while one shows restarts it).
  void Play();
  bool IsPlaying() const { return m_age >= 0; }
  /// Seconds since the meow; negative while idle.
  float Age() const { return m_age; }

  void Awake() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Hide();
  float m_age = -1;
};

}  // namespace zb::game
