/*
 * Implements off-screen targets and a process-wide pool that reuses temporaries of equal size and
 * depth. The pool owns temporaries in two lists: GetTemporary moves a match from free to used or
 * makes a new one, and ReleaseTemporary takes it back, while callers hold plain pointers. The pool
 * also remembers the active target, which it does not own through that pointer. ReadPixels goes to
 * the GL backend when there is one and otherwise copies from the CPU buffer.
 */
#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "engine/render/GlBackend.h"

namespace zb {
namespace {
struct Pool {
  std::vector<std::unique_ptr<RenderTexture>> free;
  std::vector<std::unique_ptr<RenderTexture>> used;
  RenderTexture* active = nullptr;
};
Pool& ThePool() {
  static Pool p;
  return p;
}
constexpr size_t kMaxPooled = 4;
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : m_width(std::max(1, width)), m_height(std::max(1, height)), m_depthBits(depthBits) {
  assert(width > 0 && height > 0 && "render texture size must be positive");
  m_cpu.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0);
}

RenderTexture::~RenderTexture() {
  // A destroyed target must not stay active, or later reads through Active() would follow a
  // dangling pointer.
  if (ThePool().active == this) ThePool().active = nullptr;
  GlBackend::ReleaseRenderTexture(m_gpu);
}

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits) {
  Pool& p = ThePool();
  for (size_t i = 0; i < p.free.size(); ++i) {
    RenderTexture* rt = p.free[i].get();
    if (rt->m_width == width && rt->m_height == height && rt->m_depthBits == depthBits) {
      // Only ownership moves, so rt stays valid. The CPU pixels keep their last contents; a caller
      // that needs a blank target must clear it.
      p.used.push_back(std::move(p.free[i]));
      p.free.erase(p.free.begin() + static_cast<long>(i));
      return rt;
    }
  }
  p.used.push_back(std::make_unique<RenderTexture>(width, height, depthBits));
  return p.used.back().get();
}

void RenderTexture::ReleaseTemporary(RenderTexture* rt) {
  if (!rt) return;
  Pool& p = ThePool();
  auto it = std::find_if(p.used.begin(), p.used.end(), [rt](auto& u) { return u.get() == rt; });
  assert(it != p.used.end() && "ReleaseTemporary takes a texture from GetTemporary, once");
  if (it == p.used.end()) return;
  // The texture may live on in the free list without its destructor running, so the active pointer
  // is reset here.
  if (p.active == rt) p.active = nullptr;
  std::unique_ptr<RenderTexture> owned = std::move(*it);
  p.used.erase(it);
  // With four idle textures already pooled, owned goes out of scope and destroys this one.
  if (p.free.size() < kMaxPooled) p.free.push_back(std::move(owned));
}

int RenderTexture::TemporaryCount() { return static_cast<int>(ThePool().used.size()); }

void RenderTexture::ClearPool() { ThePool().free.clear(); }

RenderTexture* RenderTexture::Active() { return ThePool().active; }
void RenderTexture::SetActive(RenderTexture* rt) { ThePool().active = rt; }

void RenderTexture::ReadPixels(RenderTexture* rt, int x, int y, int w, int h, std::vector<uint8_t>& out) {
  // Zeroed first because the CPU path skips pixels outside the texture, which must read as 0.
  out.assign(static_cast<size_t>(std::max(0, w)) * static_cast<size_t>(std::max(0, h)) * 4, 0);
  if (w <= 0 || h <= 0) return;
  if (GlBackend* gl = GlBackend::Current()) {
    gl->ReadPixels(rt, x, y, w, h, out.data());
    return;
  }
  if (!rt) return;  // no screen without a GPU
  for (int row = 0; row < h; ++row) {
    int sy = y + row;
    if (sy < 0 || sy >= rt->m_height) continue;
    for (int col = 0; col < w; ++col) {
      int sx = x + col;
      if (sx < 0 || sx >= rt->m_width) continue;
      std::memcpy(
          &out[(static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 4],
          &rt->m_cpu[(static_cast<size_t>(sy) * static_cast<size_t>(rt->m_width) + static_cast<size_t>(sx)) * 4], 4);
    }
  }
}

}  // namespace zb
