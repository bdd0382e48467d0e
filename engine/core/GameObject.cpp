#include "engine/core/GameObject.h"

#include "engine/core/World.h"

namespace zb {

GameObject::GameObject() = default;

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = m_transform; t; t = t->parent())
    if (!t->gameObject()->m_activeSelf) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  if (World* w = World::Current()) w->RefreshActivity(this);
}

void GameObject::OnParentChanged() {
  if (World* w = World::Current()) w->RefreshActivity(this);
}

Component* GameObject::AttachComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->m_gameObject = this;
  m_components.push_back(std::move(c));
  if (World* w = World::Current()) w->OnComponentAttached(this, raw);
  return raw;
}

std::string GameObject::Path() const {
  std::string p = name;
  for (Transform* t = m_transform->parent(); t; t = t->parent()) p = t->gameObject()->name + "/" + p;
  return p;
}

}  // namespace zb
