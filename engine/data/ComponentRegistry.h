#pragma once
// Component types by name, for scene and prefab files. Each layer registers
// its own types in one function (RegisterPhysicsComponents(registry), ...)
// that the app calls at start-up; static-initialiser registration would be
// dropped by the linker from static libraries.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ComponentLookup.h"

namespace zb {

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  /// The process-wide registry: the catalogue of component types built into
  /// the program. It is type information, the same for every World, and
  /// holds no per-world state, so it is not a World service. A SceneLoader
  /// is given the registry it reads (tests use registries of their own).
  static ComponentRegistry& Global();

  template <typename T>
  void Register() {
    Register(T::kTypeName, [] { return std::make_unique<T>(); });
  }
  void Register(std::string_view typeName, Factory factory);

  bool Has(std::string_view typeName) const;
  /// Null for an unknown type.
  std::unique_ptr<Component> Create(std::string_view typeName) const;
  std::vector<std::string> TypeNames() const;

 private:
  std::map<std::string, Factory, std::less<>> m_factories;
};

}  // namespace zb
