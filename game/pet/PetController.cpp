#include "game/pet/PetController.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/session/GameManager.h"
#include "net/Network.h"

namespace zb::game {

net::NetworkView* PetController::View() const { return GetComponent<net::NetworkView>(); }

bool PetController::IsMine() const {
  net::NetworkView* v = View();
  return !v || v->IsMine();
}

void PetController::Awake() {
  net::NetworkView* v = View();
  if (!v) return;
  v->RegisterRpc("Caught_RPC", [this](const net::RpcArgs&, const net::MessageInfo&) {
    net::NetworkView* view = View();
    Caught_RPC(view ? view->OwnerActorNr() : 0);
  });
  v->RegisterRpc("Teleport_RPC", [this](const net::RpcArgs& args, const net::MessageInfo&) {
    // Untrusted: both arguments must be there and of the right kind.
    if (args.size() < 2) return;
    auto* pos = args[0].TryGet<net::Vec3>();
    auto* rot = args[1].TryGet<net::Quat>();
    if (!pos || !rot) return;
    Teleport_RPC(net::FromWire(*pos), net::FromWire(*rot).Normalized());
  });
}

void PetController::OnEnable() {
  if (std::find(AllPets.begin(), AllPets.end(), this) == AllPets.end()) AllPets.push_back(this);
}

void PetController::OnDestroy() { std::erase(AllPets, this); }

void PetController::GotCaught() {
  if (net::NetworkView* v = View()) v->RPC("Caught_RPC", net::RpcTarget::All);
}

void PetController::Teleport(const Vector3& pos, const Quaternion& rot) {
  if (net::NetworkView* v = View()) v->RPC("Teleport_RPC", net::RpcTarget::All, {net::ToWire(pos), net::ToWire(rot)});
}

void PetController::Caught_RPC(int ownerActor) {
  GameManager* gm = GameManager::Instance();
  ChatMenu* chat = gm ? gm->Chat.Get() : nullptr;
  if (!chat) return;
  std::string nick = net::Network::LocalPlayer()->NickName;
  if (const net::Room* room = net::Network::CurrentRoom())
    if (const net::Player* p = room->GetPlayer(ownerActor)) nick = p->NickName;
  chat->AddToChatLog(ChatMenu::EChatLogType::Game, nick, "got caught.");
}

void PetController::Teleport_RPC(const Vector3& pos, const Quaternion& rot) {
  transform()->SetPositionAndRotation(pos, rot);
  m_grounded = false;  // the next ground contact plays the landing effects
}

}  // namespace zb::game
