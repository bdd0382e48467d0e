#pragma once
// Geometry shared by renderers: CPU data plus the GPU buffers made from it
// on first draw. Generated shapes come from a cache, so every 1x1x1 box in a
// level is one mesh (and one instanced batch).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/MeshBuilder.h"
#include "engine/render/MeshData.h"

namespace zb {

class Mesh {
 public:
  explicit Mesh(MeshData data = {}, std::string name = {});
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  const MeshData& Data() const { return m_data; }
  /// Replaces the geometry; the GPU copy is rebuilt on the next draw.
  void SetData(MeshData data);
  const Bounds& LocalBounds() const { return m_bounds; }
  const std::string& Name() const { return m_name; }
  uint64_t Version() const { return m_version; }
  uint64_t Id() const { return m_id; }

  /// The cached mesh of a generated shape.
  static std::shared_ptr<Mesh> FromShape(const ShapeDesc& desc);

  /// GPU buffers, owned by the GL backend.
  struct Gpu {
    uint32_t vao = 0, vbo = 0, ibo = 0;
    uint64_t version = 0;
  };
  Gpu& GpuHandles() const { return m_gpu; }

 private:
  MeshData m_data;
  Bounds m_bounds;
  std::string m_name;
  uint64_t m_version = 1;
  uint64_t m_id;
  mutable Gpu m_gpu;
};

}  // namespace zb
