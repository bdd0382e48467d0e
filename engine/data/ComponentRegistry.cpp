/*
 * Maps type names to the factories that build components: Register() fills the map, and Create()
 * looks a name up and runs its factory.
 */
#include "engine/data/ComponentRegistry.h"

namespace zb {

ComponentRegistry& ComponentRegistry::Global() {
  static ComponentRegistry r;
  return r;
}

void ComponentRegistry::Register(std::string_view typeName, Factory factory) {
  // Registering a name again replaces the earlier factory.
  m_factories[std::string(typeName)] = std::move(factory);
}

bool ComponentRegistry::Has(std::string_view typeName) const { return m_factories.find(typeName) != m_factories.end(); }

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view typeName) const {
  auto it = m_factories.find(typeName);
  if (it == m_factories.end()) return nullptr;
  return it->second();
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
  std::vector<std::string> out;
  // Map order, so the names come out sorted.
  for (auto& [k, v] : m_factories) out.push_back(k);
  return out;
}

}  // namespace zb
