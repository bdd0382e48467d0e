/*
 * Floats a name and a chat bubble over other players' cats. PetCanvasAttacher looks for cats
 * without a tag each frame and hangs one on them; a tag over the player's own cat, or outside a
 * room, switches itself off in Awake. Chat events reach a tag directly once it is enabled, and the
 * attacher hands on the event to tags it makes at that very moment. LateUpdate turns, scales and
 * fades the tag by camera distance, while the name's visibility depends on the distance to the
 * local cat.
 */
#include "game/multiplayer/PetCanvas.h"

#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/data/Prefabs.h"
#include "engine/platform/Display.h"
#include "engine/render/Camera.h"
#include "engine/render/TextMesh.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/ChatText.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/pet/PetController.h"
#include "game/session/GameManager.h"
#include "net/Network.h"

namespace zb::game {
namespace {

std::string Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  // Text of nothing but white space gives an empty string, which KeepMessages then drops.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Null outside a room, without a pet or its network view, or when the room does not know the
// owner; callers must check. It is looked up anew each time, as players come and go.
const net::Player* OwnerOf(PetController* pet) {
  const net::Room* room = net::Network::CurrentRoom();
  net::NetworkView* view = pet ? pet->View() : nullptr;
  return room && view ? room->GetPlayer(view->OwnerActorNr()) : nullptr;
}

}  // namespace

float PetCanvas::PixelHeightAt(float distance, float screenHeight) {
  // Runs from 0 at distance 2 to 1 at distance 20; at 11 it is 0.5, halfway between the near and
  // far sizes. A screen 1440 high doubles the result.
  const float t = std::clamp((distance - 2.0f) / 18.0f, 0.0f, 1.0f);
  const float at720 = kNearPixels + (kFarPixels - kNearPixels) * t;
  // In proportion on other screens, but never below the smallest readable size.
  return std::max(kFarPixels, at720 * std::max(screenHeight, 1.0f) / 720.0f);
}

float PetCanvas::ScaleForPixels(float pixels, float distance, float fovDegrees, float screenHeight,
                                float characterSize) {
  // Written as negated comparisons so that NaN is refused along with zero and negative values; the
  // scale is then a neutral 1.
  if (!(screenHeight > 0) || !(characterSize > 0) || !(distance > 0)) return 1.0f;
  const float fov = std::clamp(fovDegrees, 1.0f, 179.0f) * 3.14159265f / 180.0f;
  // The height of the view at this distance, shared among the screen's pixels. With a 90 degree
  // view, distance 10 and a height of 1000, a pixel covers 0.02 units; 16 pixels are 0.32 units,
  // and a character size of 0.16 gives scale 2.
  const float worldPerPixel = 2.0f * distance * std::tan(fov * 0.5f) / screenHeight;
  return pixels * worldPerPixel / characterSize;
}

float PetCanvas::AlphaAt(float distance) {
  if (distance <= kFadeFrom) return 1.0f;
  if (distance >= kFadeTo) return 0.0f;
  // Falls in a straight line, 0.5 midway between the limits. The returns above take both ends, so
  // equal limits never reach this division.
  return 1.0f - (distance - kFadeFrom) / (kFadeTo - kFadeFrom);
}

// A blank message adds nothing, and beyond kBubbleMessages the oldest go first.
std::vector<std::string> PetCanvas::KeepMessages(std::vector<std::string> kept, const std::string& msg) {
  std::string t = Trim(msg);
  if (!t.empty()) kept.push_back(std::move(t));
  while (kept.size() > kBubbleMessages) kept.erase(kept.begin());
  return kept;
}

std::string PetCanvas::LayoutBubble(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  const ChatMeasure width = ChatMeasureAt(1);  // in line heights
  // Goes from the newest message back, so the newest is sure of its place. If it takes two lines
  // of a four-line bubble and the one before needs three, the loop stops there, and a still older
  // short one is not tried either. A newest message too long on its own is cut to fit.
  for (size_t m = messages.size(); m-- > 0;) {
    std::vector<std::string> wrapped = WrapChatText(messages[m], kBubbleWidth, width);
    if (lines.size() + wrapped.size() > kBubbleLines) {
      if (!lines.empty()) break;  // earlier messages only whole
      wrapped = CutChatLines(std::move(wrapped), kBubbleLines, kBubbleWidth, width);
    }
    // Inserted at the front, so older messages stand above newer ones although they are visited
    // later.
    lines.insert(lines.begin(), wrapped.begin(), wrapped.end());
  }
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) out += '\n';
    out += lines[k];
  }
  return out;
}

void PetCanvas::SetText(const std::string& str) {
  for (auto& t : TxtMeshChat)
    if (TextMesh* m = t.Get()) m->SetText(str);
}

// SetText gives all the chat meshes the same text, so the first one present speaks for the rest.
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
  // Fade starts from these recorded colours each frame. Multiplying the current colour instead
  // would add up: alpha 0.5 applied twice would already be 0.25.
  m_colors.clear();
  m_outlineColors.clear();
  for (TextMesh* t : Texts()) {
    m_colors.push_back(t->Color);
    m_outlineColors.push_back(t->OutlineColor);
  }
}

// The order matters: Awake records colours in it and Fade pairs them by index, so the set of texts
// must stay as it was at Awake.
std::vector<TextMesh*> PetCanvas::Texts() const {
  std::vector<TextMesh*> out;
  if (TextMesh* t = TxtNickname.Get()) out.push_back(t);
  for (const auto& r : TxtMeshChat)
    if (TextMesh* t = r.Get()) out.push_back(t);
  return out;
}

void PetCanvas::Fade(float alpha) {
  // A player whose connection dropped keeps its cat for a while: its name greys.
  const net::Player* owner = OwnerOf(m_controller.Get());
  const bool inactive = owner && owner->IsInactive;
  size_t i = 0;
  for (TextMesh* t : Texts()) {
    if (i >= m_colors.size()) break;
    t->Color = m_colors[i];
    if (inactive && t == TxtNickname.Get()) {
      // A weighted brightness, squeezed and lifted: white becomes 0.75 and black 0.2, so a dark
      // name stays visible. The outline keeps its own colour.
      const float grey = 0.55f * (0.3f * t->Color.r + 0.59f * t->Color.g + 0.11f * t->Color.b) + 0.2f;
      t->Color = Color{grey, grey, grey, t->Color.a};
    }
    t->Color.a *= alpha;
    t->OutlineColor = m_outlineColors[i];
    t->OutlineColor.a *= alpha;
    ++i;
  }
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
  // Each enabled tag hears each chat event, so all but the speaker's tag stop here.
  if (!owner || owner->ActorNumber != sender->ActorNumber) return;
  ShowBubble(ChatMenu::EscapeTags(msg));
}

void PetCanvas::ShowBubble(std::string msg) {
  // Stops the earlier countdown, which would otherwise wipe the new line too soon. The stopped
  // routine has not cleared m_messages, so the earlier line stays in the bubble and the full time
  // starts again for both.
  StopRoutine(m_coShowMessage);
  m_coShowMessage = StartRoutine(ShowMessage(std::move(msg)));
}

// The text is taken by value because a coroutine can outlive its caller's string.
Routine PetCanvas::ShowMessage(std::string msg) {
  m_messages = KeepMessages(std::move(m_messages), msg);
  m_strBuilder = LayoutBubble(m_messages);
  SetText(m_strBuilder);
  co_await WaitForSeconds{kBubbleSeconds};
  m_messages.clear();
  SetText("");
  m_coShowMessage = {};
}

void PetCanvas::LateUpdate() {
  GameManager* gm = GameManager::Instance();
  Component* cam = gm ? gm->MainCamera.Get() : nullptr;
  if (cam) {
    Vector3 dir = transform()->position() - cam->transform()->position();
    // The tag looks along the line from the camera to itself. With the camera practically at the
    // same point there is no direction, and the last rotation is kept.
    if (dir.SqrMagnitude() > 1e-8f) transform()->SetRotation(Quaternion::LookRotation(dir));
    // A steady size on screen, whatever the distance; fading far off.
    const float distance = dir.Magnitude();
    // MainCamera may refer to the camera itself or to another component on its object; failing
    // both, a view of 60 degrees is assumed.
    const Camera* c = dynamic_cast<const Camera*>(cam);
    if (!c) c = cam->GetComponent<Camera>();
    const float fov = c ? c->FieldOfView : 60.0f;
    const float screenHeight = static_cast<float>(std::max(Display::Height(), 1));
    TextMesh* name = TxtNickname.Get();
    // The name's character size sets the scale for the whole tag, so the bubble grows and shrinks
    // with it.
    const float s = ScaleForPixels(PixelHeightAt(distance, screenHeight), distance, fov, screenHeight,
                                   name ? name->CharacterSize : 0.16f);
    transform()->SetLocalScale({s, s, s});
    Fade(AlphaAt(distance));
  }
  PetController* local = GameManager::LocalCat();
  PetController* pet = m_controller.Get();
  if (!local || !pet) return;
  // Kept squared, which saves a root; NameVisibleAt is given the square. This switches the name's
  // object alone, not the bubble.
  const float d2 = (pet->transform()->position() - local->transform()->position()).SqrMagnitude();
  if (TextMesh* t = TxtNickname.Get()) {
    const bool visible = NameVisibleAt(d2);
    if (t->gameObject()->activeSelf() != visible) t->gameObject()->SetActive(visible);
  }
}

void PetCanvas::Reflect(FieldVisitor& v) {
  v.Field("TxtNickname", TxtNickname);
  v.Field("TxtMeshChat", TxtMeshChat);
}

// Null without a pet, a world or a usable prefab. The height is in the pet's own space, so a
// scaled pet carries its tag at a scaled height.
PetCanvas* PetCanvas::AttachTo(PetController* pet, float height) {
  if (!pet || !World::Current()) return nullptr;
  Transform* t = pet->transform();
  GameObject* root = Prefabs::Instantiate(kPrefab, t->TransformPoint({0, height, 0}), t->rotation(), t);
  if (!root) return nullptr;
  root->transform()->SetLocalPosition({0, height, 0});
  return root->GetComponent<PetCanvas>();
}

std::vector<PetCanvas*> PetCanvasAttacher::EnsureTags() {
  std::vector<PetCanvas*> made;
  // Drops cats that no longer exist, so the list does not grow with every cat that leaves.
  std::erase_if(m_done, [](const Ref<PetController>& r) { return !r.Get(); });
  for (PetController* pet : PetController::AllPets) {
    if (std::any_of(m_done.begin(), m_done.end(), [pet](const Ref<PetController>& r) { return r.Get() == pet; }))
      continue;
    // Noted before the tag is made, so a cat whose template has its own tag, or whose prefab
    // fails, is not tried again each frame. The result holds new tags alone.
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
