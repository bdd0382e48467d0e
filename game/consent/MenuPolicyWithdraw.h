#pragma once
// The confirmation dialog that withdraws a stored consent, reports the
// withdrawal and reopens the consent scene (directly, no loading screen).

#include <vector>

#include "engine/core/Behaviour.h"

namespace zb::game {

class MenuPolicyWithdraw : public Behaviour {
  ZB_COMPONENT(MenuPolicyWithdraw)

 public:
  static constexpr const char* kPolicyScene = "Policy";

  Ref<GameObject> canvas;                            ///< the dialog
  std::vector<Ref<GameObject>> toggleObjectsOnShow;  ///< hidden while the dialog is open

  void Show();
  void No();
  void Yes();
  /// The report routine Yes started is still running.
  bool IsSending() const { return m_sending; }

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Routine WithdrawAndReload();
  bool m_sending = false;
};

}  // namespace zb::game
