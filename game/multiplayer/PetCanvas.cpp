#include "game/multiplayer/PetCanvas.h"

#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/render/TextMesh.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/pet/PetController.h"
#include "game/session/GameManager.h"
#include "net/Network.h"

namespace zb::game {
namespace {

std::string Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

const net::Player* OwnerOf(PetController* pet) {
  const net::Room* room = net::Network::CurrentRoom();
  net::NetworkView* view = pet ? pet->View() : nullptr;
  return room && view ? room->GetPlayer(view->OwnerActorNr()) : nullptr;
}

}  // namespace

float PetCanvas::ScaleForDistanceSq(float d2) {
  if (d2 < 64.0f) return std::clamp(d2 * 0.015625f, 0.25f, 1.0f);
  return 1.0f;
}

std::string PetCanvas::ComposeBubble(const std::string& current, const std::string& msg) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= current.size()) {
    size_t nl = current.find('\n', start);
    if (nl == std::string::npos) nl = current.size();
    lines.emplace_back(current.data() + start, nl - start);
    start = nl + 1;
  }
  if (lines.size() > 2) lines.erase(lines.begin());
  std::string out;
  for (std::string_view l : lines) {
    std::string t = Trim(l);
    if (t.empty()) continue;
    out += t;
    out += '\n';
  }
  out += Trim(msg);
  return out;
}

void PetCanvas::SetText(const std::string& str) {
  for (auto& t : TxtMeshChat)
    if (TextMesh* m = t.Get()) m->SetText(str);
}

std::string PetCanvas::BubbleText() const {
  for (auto& t : TxtMeshChat)
    if (TextMesh* m = t.Get()) return m->text();
  return {};
}

void PetCanvas::Awake() {
  m_controller = GetComponentInParent<PetController>();
  PetController* pet = m_controller.Get();
  if (!net::Network::InRoom() || !pet || pet->IsMine()) {
    // Never a tag over the player's own cat, nor outside a room.
    gameObject()->SetActive(false);
    return;
  }
  const net::Player* owner = OwnerOf(pet);
  if (TextMesh* t = TxtNickname.Get()) t->SetText(owner ? ChatMenu::EscapeTags(owner->NickName) : std::string());
  SetText("");
}

void PetCanvas::OnEnable() { net::Network::AddCallbackTarget(this); }
void PetCanvas::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void PetCanvas::OnEvent(uint8_t code, const net::Value& content, int senderActor) {
  if (code != ChatMenu::EV_CHAT) return;
  const net::Room* room = net::Network::CurrentRoom();
  const net::Player* sender = room ? room->GetPlayer(senderActor) : nullptr;
  const std::string* text = ChatEventText(content);
  if (!sender || !text) return;
  std::string msg = ProfanityFilter::Filter(CutUtf8(*text, kMaxMessageBytes));
  const net::Player* local = net::Network::LocalPlayer();
  if (sender->IsLocal || (local && local->ActorNumber == sender->ActorNumber)) return;
  // The line belongs over the speaker's own cat, not over every cat.
  const net::Player* owner = OwnerOf(m_controller.Get());
  if (!owner || owner->ActorNumber != sender->ActorNumber) return;
  ShowBubble(ChatMenu::EscapeTags(msg));
}

void PetCanvas::ShowBubble(std::string msg) {
  StopRoutine(m_coShowMessage);
  m_coShowMessage = StartRoutine(ShowMessage(std::move(msg)));
}

Routine PetCanvas::ShowMessage(std::string msg) {
  m_strBuilder = ComposeBubble(BubbleText(), msg);
  SetText(m_strBuilder);
  co_await WaitForSeconds{kBubbleSeconds};
  SetText("");
  m_coShowMessage = {};
}

void PetCanvas::LateUpdate() {
  GameManager* gm = GameManager::Instance();
  Component* cam = gm ? gm->MainCamera.Get() : nullptr;
  if (cam) {
    Vector3 dir = transform()->position() - cam->transform()->position();
    if (dir.SqrMagnitude() > 1e-8f) transform()->SetRotation(Quaternion::LookRotation(dir));
  }
  PetController* local = GameManager::LocalCat();
  PetController* pet = m_controller.Get();
  if (!local || !pet) return;
  const float d2 = (pet->transform()->position() - local->transform()->position()).SqrMagnitude();
  if (TextMesh* t = TxtNickname.Get()) {
    const float s = ScaleForDistanceSq(d2);
    t->transform()->SetLocalScale({s, s, s});
    const bool visible = NameVisibleAt(d2);
    if (t->gameObject()->activeSelf() != visible) t->gameObject()->SetActive(visible);
  }
}

void PetCanvas::Reflect(FieldVisitor& v) {
  v.Field("TxtNickname", TxtNickname);
  v.Field("TxtMeshChat", TxtMeshChat);
}

PetCanvas* PetCanvas::AttachTo(PetController* pet, float height) {
  World* w = World::Current();
  if (!pet || !w) return nullptr;
  Scene& scene = *pet->gameObject()->scene();
  GameObject* root = w->CreateDormant(scene, "PetCanvas", pet->transform());
  root->transform()->SetLocalPosition({0, height, 0});
  GameObject* nameObj = w->CreateDormant(scene, "Nickname", root->transform());
  TextMesh* name = nameObj->AddComponent<TextMesh>();
  name->CharacterSize = 0.16f;
  name->Color = Color::Hex(0xfff6e8);
  name->Anchor = static_cast<int>(TextAnchor::LowerCenter);
  // Bubble: a dark, wide outline layer under the face layer.
  GameObject* bubble = w->CreateDormant(scene, "Bubble", root->transform());
  bubble->transform()->SetLocalPosition({0, 0.22f, 0});
  GameObject* back = w->CreateDormant(scene, "Outline", bubble->transform());
  TextMesh* backText = back->AddComponent<TextMesh>();
  backText->CharacterSize = 0.13f;
  backText->Anchor = static_cast<int>(TextAnchor::LowerCenter);
  backText->Color = Color::Hex(0x4a3b35);
  backText->Outline = 0.25f;
  backText->OutlineColor = Color::Hex(0xfff6e8);
  backText->transform()->SetLocalPosition({0, 0, 0.002f});
  GameObject* face = w->CreateDormant(scene, "Face", bubble->transform());
  TextMesh* faceText = face->AddComponent<TextMesh>();
  faceText->CharacterSize = 0.13f;
  faceText->Anchor = static_cast<int>(TextAnchor::LowerCenter);
  faceText->Color = Color::Hex(0x4a3b35);
  faceText->Outline = 0;
  PetCanvas* tag = root->AddComponent<PetCanvas>();
  tag->TxtNickname = name;
  tag->TxtMeshChat = {backText, faceText};
  w->Awaken(root);
  return tag;
}

std::vector<PetCanvas*> PetCanvasAttacher::EnsureTags() {
  std::vector<PetCanvas*> made;
  std::erase_if(m_done, [](const Ref<PetController>& r) { return !r.Get(); });
  for (PetController* pet : PetController::AllPets) {
    if (std::any_of(m_done.begin(), m_done.end(), [pet](const Ref<PetController>& r) { return r.Get() == pet; })) continue;
    m_done.emplace_back(pet);
    if (pet->GetComponentInChildren<PetCanvas>(true)) continue;  // the template brought one
    if (PetCanvas* tag = PetCanvas::AttachTo(pet, Height)) made.push_back(tag);
  }
  return made;
}

void PetCanvasAttacher::LateUpdate() { EnsureTags(); }

void PetCanvasAttacher::OnEnable() { net::Network::AddCallbackTarget(this); }
void PetCanvasAttacher::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void PetCanvasAttacher::OnEvent(uint8_t code, const net::Value& content, int senderActor) {
  // A cat and a chat line can arrive in one batch (a level that just
  // loaded): the cat's tag is made here and gets the line it would have
  // missed; tags made before this event heard it themselves.
  for (PetCanvas* tag : EnsureTags())
    if (tag->isActiveAndEnabled()) tag->OnEvent(code, content, senderActor);
}

void PetCanvasAttacher::Reflect(FieldVisitor& v) { v.Field("Height", Height); }

}  // namespace zb::game
