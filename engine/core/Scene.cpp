#include "engine/core/Scene.h"

#include <algorithm>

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
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& go : m_objects) {
    if (go->transform()->parent() || go->name != first) continue;
    if (slash == std::string_view::npos) return go.get();
    if (Transform* t = go->transform()->Find(path.substr(slash + 1))) return t->gameObject();
  }
  return nullptr;
}

}  // namespace zb
