#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/ObjectPath.h"
#include "engine/core/Transform.h"

namespace zb {

Scene::~Scene() {
  // The world clears scenes with the lifecycle; whatever is left (dormant
  // objects of an abandoned build) is freed children first so no transform
  // points at a freed parent.
  for (auto& go : m_objects) {
    go->transform()->SetParent(nullptr, false);
  }
  m_objects.clear();
}

GameObject* Scene::Add(std::unique_ptr<GameObject> go) {
  GameObject* raw = go.get();
  m_objects.push_back(std::move(go));
  return raw;
}

std::unique_ptr<GameObject> Scene::Take(GameObject* go) {
  auto it = std::find_if(m_objects.begin(), m_objects.end(), [go](auto& p) { return p.get() == go; });
  if (it == m_objects.end()) return nullptr;
  auto owned = std::move(*it);
  m_objects.erase(it);
  return owned;
}

std::vector<GameObject*> Scene::RootObjects() const {
  std::vector<GameObject*> out;
  for (auto& go : m_objects)
    if (!go->transform()->parent()) out.push_back(go.get());
  return out;
}

GameObject* Scene::Find(std::string_view path) const {
  const std::optional<ObjectPath> p = ObjectPath::Parse(path);
  if (!p || p->IsSelf()) return nullptr;
  // The first part is a root; roots of one name are tried in order.
  for (auto& go : m_objects) {
    if (go->transform()->parent() || go->name != p->Parts().front()) continue;
    auto child = [](Transform& t, std::string_view name) { return t.FindChild(name); };
    if (Transform* t = p->Walk(go->transform(), child, 1)) return t->gameObject();
  }
  return nullptr;
}

}  // namespace zb
