/*
 * Reads the owner's data for a component; transform() and CompareTag() tolerate having no owner,
 * while name() and tag() require one.
 */
#include "engine/core/Component.h"

#include "engine/core/GameObject.h"

namespace zb {

Transform* Component::transform() const { return m_gameObject ? m_gameObject->transform() : nullptr; }
const std::string& Component::name() const { return m_gameObject->name; }
const std::string& Component::tag() const { return m_gameObject->tag; }
bool Component::CompareTag(std::string_view t) const { return m_gameObject && m_gameObject->tag == t; }

}  // namespace zb
