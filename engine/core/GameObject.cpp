/*
 * Keeps an object's activity and component list, and tells its world about changes. Setting the
 * flag comes first, because the world is then asked to refresh from it.
 */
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
  // Only a changed own flag triggers a refresh.
  if (m_activeSelf == active) return;
  m_activeSelf = active;
  if (m_world) m_world->RefreshActivity(this);
}

void GameObject::OnParentChanged() {
  if (m_world) m_world->RefreshActivity(this);
}

Component* GameObject::AttachComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->m_gameObject = this;
  m_components.push_back(std::move(c));
  // The component is already owned and listed when the world hears of it.
  if (m_world) m_world->OnComponentAttached(this, raw);
  return raw;
}

std::string GameObject::Path() const {
  std::string p = name;
  for (Transform* t = m_transform->parent(); t; t = t->parent()) p = t->gameObject()->name + "/" + p;
  return p;
}

}  // namespace zb
