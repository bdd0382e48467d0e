#pragma once
// The engine's GL: every GL call in the renderer comes through this header.
// Desktops load GL 3.3 core or GLES 3.0 through epoxy; the browser has
// WebGL 2, which is GLES 3.0 with the entry points linked in directly.

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace zb::gl {

/// The context's version as major * 10 + minor (33 for GL 3.3, 30 for GLES 3.0).
inline int Version() {
#if defined(__EMSCRIPTEN__)
  return 30;
#else
  return epoxy_gl_version();
#endif
}

/// False for GLES (and WebGL) contexts.
inline bool IsDesktop() {
#if defined(__EMSCRIPTEN__)
  return false;
#else
  return epoxy_is_desktop_gl();
#endif
}

}  // namespace zb::gl
