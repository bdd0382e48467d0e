/*
 * Fills meshes and shares built shapes by their description. SetData raises m_version on each
 * fill, the constructor's included, while m_id is assigned once per mesh.
 */
#include "engine/render/Mesh.h"

#include <map>

#include "engine/render/GlBackend.h"

namespace zb {
namespace {
uint64_t g_nextMeshId = 1;
}

Mesh::Mesh(MeshData data, std::string name) : m_name(std::move(name)), m_id(g_nextMeshId++) {
  SetData(std::move(data));
}

Mesh::~Mesh() { GlBackend::ReleaseMesh(m_gpu); }

void Mesh::SetData(MeshData data) {
  m_data = std::move(data);
  m_data.Complete();
  m_bounds = m_data.ComputeBounds();
  ++m_version;
}

std::shared_ptr<Mesh> Mesh::FromShape(const ShapeDesc& desc) {
  // Weak entries: a shape nobody draws any more is freed.
  static std::map<std::string, std::weak_ptr<Mesh>> cache;
  std::string key = desc.Key();
  if (auto it = cache.find(key); it != cache.end())
    if (auto m = it->second.lock()) return m;
  auto m = std::make_shared<Mesh>(MeshBuilder::Build(desc), key);
  // Also overwrites an expired entry, since a key stays in the map after its mesh is freed.
  cache[key] = m;
  return m;
}

}  // namespace zb
