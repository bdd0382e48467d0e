#pragma once
// Registers the physics components (Rigidbody, BoxCollider, SphereCollider,
// CapsuleCollider, MeshCollider) for scene files. The app calls it once at
// start-up.

namespace zb {

class ComponentRegistry;

void RegisterPhysicsComponents(ComponentRegistry& registry);

}  // namespace zb
