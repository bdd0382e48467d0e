/*
 * Draws the frame with OpenGL: Create compiles the shaders and makes the shared buffers,
 * DrawCamera renders a camera's items and DrawOverlay lays 2D commands over the screen. Within
 * DrawCamera, meshes are uploaded first, ShadowPass fills the sun's depth map, TargetAndClear
 * prepares the target and Surfaces draws, sampling that map. Both passes pack per-instance data in
 * exactly the order they draw, because DrawRange finds an item by its index there. Meshes,
 * textures and render targets carry their own GL handles, created on first use and given back
 * through the Release functions while a backend is current.
 */
#include "engine/render/GlBackend.h"

#include "engine/render/Gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "engine/core/Log.h"
#include "engine/platform/Display.h"
#include "engine/render/Camera.h"
#include "engine/render/OverlayDrawList.h"
#include "engine/render/Renderer.h"

namespace zb {
namespace {

// The backend in force, set at the end of Create and cleared by its destructor. The Release
// functions read it to know whether GL handles may still be deleted.
GlBackend* g_current = nullptr;

// ---------------------------------------------------------------------------
// Shaders. One source for GL 3.3 core and GLES 3.0: the header line differs.
// ---------------------------------------------------------------------------

const char* kSurfaceVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 iM0;
layout(location = 5) in vec4 iM1;
layout(location = 6) in vec4 iM2;
layout(location = 7) in vec4 iM3;
layout(location = 8) in vec4 iN0;
layout(location = 9) in vec4 iN1;
layout(location = 10) in vec4 iN2;
layout(location = 11) in vec4 iColor;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform float uNormalOffset;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vShadowPos;
void main() {
  mat4 model = mat4(iM0, iM1, iM2, iM3);
  vec4 world = model * vec4(aPos, 1.0);
  vec3 n = normalize(mat3(iN0.xyz, iN1.xyz, iN2.xyz) * aNormal);
  vWorld = world.xyz;
  vNormal = n;
  vUv = aUv;
  vColor = aColor * iColor;
  vShadowPos = uLightViewProj * vec4(world.xyz + n * uNormalOffset, 1.0);
  gl_Position = uViewProj * world;
}
)";

// ShadowFactor averages 25 hardware depth comparisons spaced 1.25 texels apart, and treats points
// outside the map as lit. Shadows fade to lit between the two fade distances, so they thin out
// rather than stop at once. Light above 0.8 is compressed instead of clipped: 1.2 becomes 0.8 +
// 0.4 / (1 + 0.4 * 2.5) = 1.0. Fog comes last and grows with the square of f: for a range of 25 to
// 90, a distance of 57.5 gives f = 0.5 and a blend of 0.25.
const char* kSurfaceFs = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vShadowPos;
uniform sampler2D uTex;
uniform sampler2DShadow uShadowMap;
uniform int uUseTex;
uniform int uAlphaFromRed;
uniform int uLit;
uniform int uShadows;
uniform vec2 uShadowTexel;
uniform float uShadowStrength;
uniform float uShadowFadeStart;
uniform float uShadowFadeEnd;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbGround;
uniform vec3 uCamPos;
uniform int uFog;
uniform vec3 uFogColor;
uniform vec2 uFogRange;
layout(location = 0) out vec4 oColor;

float ShadowFactor() {
  vec3 p = vShadowPos.xyz / vShadowPos.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float ref = p.z - 0.0008;
  float sum = 0.0;
  for (int y = -2; y <= 2; ++y)
    for (int x = -2; x <= 2; ++x)
      sum += texture(uShadowMap, vec3(p.xy + vec2(float(x), float(y)) * uShadowTexel * 1.25, ref));
  return sum / 25.0;
}

void main() {
  vec4 base = vColor;
  if (uAlphaFromRed == 1) {
    base.a *= texture(uTex, vUv).r;
    if (base.a < 0.01) discard;
  } else if (uUseTex == 1) {
    base *= texture(uTex, vUv);
  }
  vec3 col = base.rgb;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    float ndl = max(dot(n, -uSunDir), 0.0);
    float sh = 1.0;
    if (uShadows == 1 && ndl > 0.0) {
      float d = distance(vWorld, uCamPos);
      float fade = clamp((d - uShadowFadeStart) / max(uShadowFadeEnd - uShadowFadeStart, 0.001), 0.0, 1.0);
      sh = mix(ShadowFactor(), 1.0, fade);
    }
    sh = mix(1.0, sh, uShadowStrength);
    // Hemisphere ambient: sky light from above, warm bounce from below.
    vec3 amb = mix(uAmbGround, uAmbSky, n.y * 0.5 + 0.5);
    // A little wrap keeps faces turned from the sun from going flat grey.
    float wrap = max(dot(n, -uSunDir) * 0.5 + 0.5, 0.0) * 0.12;
    col = base.rgb * (amb + uSunColor * (ndl * sh + wrap));
    // Soft shoulder instead of a hard clip, so sunlit pale walls keep their tint.
    vec3 over = max(col - 0.8, 0.0);
    col = min(col, 0.8) + over / (1.0 + over * 2.5);
  }
  if (uFog == 1) {
    float d = distance(vWorld, uCamPos);
    float f = clamp((d - uFogRange.x) / max(uFogRange.y - uFogRange.x, 0.001), 0.0, 1.0);
    col = mix(col, uFogColor, f * f);
  }
  oColor = vec4(col, base.a);
}
)";

// Uses the same attribute locations as the surface shader, 0 for position and 4 to 7 for the model
// matrix, so one mesh vertex array serves both programs.
const char* kDepthVs = R"(
layout(location = 0) in vec3 aPos;
layout(location = 4) in vec4 iM0;
layout(location = 5) in vec4 iM1;
layout(location = 6) in vec4 iM2;
layout(location = 7) in vec4 iM3;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (mat4(iM0, iM1, iM2, iM3) * vec4(aPos, 1.0)); }
)";

const char* kDepthFs = R"(
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0); }
)";

// Makes one triangle covering the screen from the vertex index, with no buffers: indices 0, 1 and
// 2 give (-1, -1), (3, -1) and (-1, 3). What lies outside -1..1 is clipped.
const char* kSkyVs = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Turns a far-plane point back into world space and subtracts the camera position to get the view
// direction, whose height picks the colour. The ground colour is full from dir.y = -0.25 down,
// because -h * 4 reaches 1 there.
const char* kSkyFs = R"(
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
layout(location = 0) out vec4 oColor;
void main() {
  vec4 p = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(p.xyz / p.w - uCamPos);
  float h = dir.y;
  vec3 col = h >= 0.0 ? mix(uHorizon, uTop, pow(clamp(h, 0.0, 1.0), 0.55))
                      : mix(uHorizon, uGround, pow(clamp(-h * 4.0, 0.0, 1.0), 0.7));
  float s = max(dot(dir, -uSunDir), 0.0);
  col += uSunColor * (pow(s, 600.0) * 0.9 + pow(s, 12.0) * 0.12);
  oColor = vec4(col, 1.0);
}
)";

// Takes pixels from the top-left corner with y down and flips y for clip space: on an 800 by 600
// screen (0, 0) becomes (-1, 1) and (800, 600) becomes (1, -1).
const char* kOverlayVs = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* kOverlayFs = R"(
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uAlphaFromRed;
layout(location = 0) out vec4 oColor;
void main() {
  vec4 t = texture(uTex, vUv);
  if (uAlphaFromRed == 1) t = vec4(1.0, 1.0, 1.0, t.r);
  oColor = vColor * t;
}
)";

struct Program {
  GLuint id = 0;
  // A name the linked program does not use gives -1, which the glUniform calls ignore.
  GLint Loc(const char* name) const { return glGetUniformLocation(id, name); }
};

GLuint CompileStage(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    Log::Error("GL: shader compile failed: {}", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

bool Link(Program& prog, const std::string& header, const char* vs, const char* fs) {
  // The header goes in front because #version must come before any other shader code.
  GLuint v = CompileStage(GL_VERTEX_SHADER, header + vs);
  GLuint f = CompileStage(GL_FRAGMENT_SHADER, header + fs);
  if (!v || !f) return false;
  prog.id = glCreateProgram();
  glAttachShader(prog.id, v);
  glAttachShader(prog.id, f);
  glLinkProgram(prog.id);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(prog.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(prog.id, sizeof log, nullptr, log);
    Log::Error("GL: program link failed: {}", log);
    return false;
  }
  return true;
}

// One vertex as it lies in the buffer, 36 bytes: 12 + 12 + 8 + 4. EnsureMesh describes it to GL,
// and the component counts and types there must be changed by hand along with these members.
struct GpuVertex {
  float pos[3];
  float normal[3];
  float uv[2];
  uint8_t color[4];
};

// Must equal what PushInstance appends and what attributes 4 to 11 read: eight vec4, 128 bytes.
constexpr int kInstanceFloats = 32;  // model 16, normal matrix 3 x vec4, colour 4
constexpr int kShadowSize = 2048;

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void SetVec3(GLint loc, const Vector3& v) { glUniform3f(loc, v.x, v.y, v.z); }
void SetColor3(GLint loc, const Color& c, float k = 1.0f) { glUniform3f(loc, c.r * k, c.g * k, c.b * k); }

}  // namespace

// GL objects and scratch data shared by the passes. instanceData is refilled by the shadow pass
// and again by the surface pass, so an instance index holds only until the next refill.
struct GlBackend::Impl {
  bool gles = false;
  Program surface, depth, sky, overlay;
  GLuint emptyVao = 0;
  GLuint instanceVbo = 0;
  GLuint overlayVao = 0, overlayVbo = 0, overlayIbo = 0;
  GLuint shadowFbo = 0, shadowTex = 0;
  GLuint whiteTex = 0;
  std::vector<float> instanceData;

  // Uploads the mesh when it has no handles or its version has moved on; otherwise returns at
  // once. Positions set the vertex count, and normals, uvs and colours must each have at least
  // that many entries.
  void EnsureMesh(const Mesh& mesh) {
    Mesh::Gpu& g = mesh.GpuHandles();
    if (g.vao && g.version == mesh.Version()) return;
    const MeshData& d = mesh.Data();
    std::vector<GpuVertex> verts(d.positions.size());
    for (size_t i = 0; i < verts.size(); ++i) {
      GpuVertex& v = verts[i];
      std::memcpy(v.pos, &d.positions[i].x, sizeof v.pos);
      std::memcpy(v.normal, &d.normals[i].x, sizeof v.normal);
      v.uv[0] = d.uvs[i].x;
      v.uv[1] = d.uvs[i].y;
      const Color& c = d.colors[i];
      v.color[0] = ToByte(c.r);
      v.color[1] = ToByte(c.g);
      v.color[2] = ToByte(c.b);
      v.color[3] = ToByte(c.a);
    }
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ibo);
    }
    // The vertex array must be bound before the index buffer, because it records that binding,
    // along with the attribute layout set below.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(GpuVertex)), verts.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)),
                 d.indices.data(), GL_STATIC_DRAW);
    auto off = [](size_t o) { return reinterpret_cast<const void*>(o); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), off(offsetof(GpuVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), off(offsetof(GpuVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GpuVertex), off(offsetof(GpuVertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GpuVertex), off(offsetof(GpuVertex, color)));
    // Per-instance attributes: a divisor of 1 advances them once per instance instead of per
    // vertex. Their pointers are not set here, as BindInstances sets them before each draw.
    for (GLuint a = 4; a < 12; ++a) {
      glEnableVertexAttribArray(a);
      glVertexAttribDivisor(a, 1);
    }
    glBindVertexArray(0);
    g.version = mesh.Version();
  }

  // Returns the GL texture for t, uploading it when new or changed. An upload binds it to the
  // active unit but an unchanged texture is not bound, so callers bind the result themselves. Null
  // gives the 1x1 white texture, which leaves a multiplied colour as it is.
  GLuint EnsureTexture(const Texture* t) {
    if (!t) return whiteTex;
    Texture::Gpu& g = t->GpuHandles();
    if (g.id && g.version == t->Version()) return g.id;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // Rows are packed without gaps. With GL's default alignment of 4, a single-channel row 5
    // pixels wide would be read as 8 bytes and the image would skew.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool r8 = t->Format() == TextureFormat::R8;
    glTexImage2D(GL_TEXTURE_2D, 0, r8 ? GL_R8 : GL_RGBA8, t->Width(), t->Height(), 0, r8 ? GL_RED : GL_RGBA,
                 GL_UNSIGNED_BYTE, t->Pixels().data());
    // No mipmaps are uploaded, so the filter must be one without them; GL's default minifying
    // filter would leave the texture incomplete.
    GLint filter = t->LinearFilter() ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.version = t->Version();
    return g.id;
  }

  // Creates the framebuffer once, at the size and depth the texture has on first use. It leaves
  // the framebuffer bound after creating it but not on later calls, so callers bind it again.
  void EnsureTarget(RenderTexture* rt) {
    RenderTexture::Gpu& g = rt->GpuHandles();
    if (g.fbo) return;
    glGenFramebuffers(1, &g.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
    glGenTextures(1, &g.color);
    glBindTexture(GL_TEXTURE_2D, g.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt->Width(), rt->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.color, 0);
    if (rt->DepthBits() > 0) {
      glGenRenderbuffers(1, &g.depth);
      glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, rt->DepthBits() > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16,
                            rt->Width(), rt->Height());
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error("GL: render texture {}x{} is incomplete", rt->Width(), rt->Height());
  }

  // Appends one instance: model, normal matrix (inverse transpose), colour.
  void PushInstance(const Matrix4& m, const Color& c) {
    // The inverse transpose keeps normals at right angles to a surface under uneven scale. Scaling
    // x by 2 turns the slope (1, -1, 0) into (2, -1, 0) and its normal (1, 1, 0) into (0.5, 1, 0),
    // whose dot product is still 0.
    Matrix4 inv = m.Inverse();
    instanceData.insert(instanceData.end(), m.m, m.m + 16);
    for (int col = 0; col < 3; ++col) {
      // Column `col` of the inverse transpose is row `col` of the inverse.
      instanceData.push_back(inv.At(col, 0));
      instanceData.push_back(inv.At(col, 1));
      instanceData.push_back(inv.At(col, 2));
      instanceData.push_back(0.0f);
    }
    instanceData.insert(instanceData.end(), {c.r, c.g, c.b, c.a});
  }

  // Moves the instance attributes of the bound vertex array to start at firstInstance, since GL
  // 3.3 and GLES 3.0 have no base-instance draw in their core. For instance 3, attribute 6 (a = 2)
  // starts at byte 3 * 128 + 2 * 16 = 416. The mesh's vertex array has to be bound first.
  void BindInstances(size_t firstInstance) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t stride = kInstanceFloats * sizeof(float);
    for (GLuint a = 0; a < 8; ++a)
      glVertexAttribPointer(4 + a, 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(firstInstance * stride + a * 4 * sizeof(float)));
  }

  // One camera's stages (DrawCamera).
  void DrawRange(const DrawItem& first, size_t firstInstance, size_t count, RenderStats& stats);
  Matrix4 ShadowPass(const CameraPass& pass, const SceneLightingState& light, const std::vector<DrawItem>& items,
                     float shadowDist, bool batching, RenderStats& stats);
  void TargetAndClear(const CameraPass& pass, const SceneLightingState& light, RenderStats& stats);
  void Surfaces(const CameraPass& pass, const SceneLightingState& light, const std::vector<DrawItem>& items,
                const Matrix4& lightVp, bool shadows, float shadowDist, bool batching, RenderStats& stats);

  // Replaces the whole buffer with instanceData. It has to come after the last PushInstance of a
  // pass and before its first DrawRange.
  void UploadInstances() {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceData.size() * sizeof(float)), instanceData.data(),
                 GL_STREAM_DRAW);
  }
};

// Needs a current GL context. Returns null when the version is too old or a shader fails; an
// incomplete shadow framebuffer is logged and creation goes on.
std::unique_ptr<GlBackend> GlBackend::Create(bool gles) {
  int version = gl::Version();
  bool isEs = !gl::IsDesktop();
  if (version < (isEs ? 30 : 33)) {
    Log::Error("GL: version {}.{} is too old (need GL 3.3 or GLES 3.0)", version / 10, version % 10);
    return nullptr;
  }
  std::unique_ptr<GlBackend> b(new GlBackend());
  b->m = std::make_unique<Impl>();
  Impl& m = *b->m;
  m.gles = gles || isEs;
  std::string header =
      m.gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n"
             : "#version 330 core\n";
  if (!Link(m.surface, header, kSurfaceVs, kSurfaceFs) || !Link(m.depth, header, kDepthVs, kDepthFs) ||
      !Link(m.sky, header, kSkyVs, kSkyFs) || !Link(m.overlay, header, kOverlayVs, kOverlayFs))
    return nullptr;

  // The sky draw reads no attributes, but a core context still requires a bound vertex array.
  glGenVertexArrays(1, &m.emptyVao);
  glGenBuffers(1, &m.instanceVbo);

  glGenVertexArrays(1, &m.overlayVao);
  glGenBuffers(1, &m.overlayVbo);
  glGenBuffers(1, &m.overlayIbo);
  glBindVertexArray(m.overlayVao);
  glBindBuffer(GL_ARRAY_BUFFER, m.overlayVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.overlayIbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                        reinterpret_cast<const void*>(offsetof(OverlayVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                        reinterpret_cast<const void*>(offsetof(OverlayVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(OverlayVertex),
                        reinterpret_cast<const void*>(offsetof(OverlayVertex, rgba)));
  glBindVertexArray(0);

  // Shadow map: 24-bit depth with hardware comparison (filtered PCF).
  glGenTextures(1, &m.shadowTex);
  glBindTexture(GL_TEXTURE_2D, m.shadowTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Makes a lookup return the comparison rather than the depth, as sampler2DShadow requires. With
  // GL_LEQUAL a point no deeper than the stored caster counts as lit, and linear filtering blends
  // neighbouring results.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &m.shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m.shadowTex, 0);
  // The framebuffer has no colour attachment, so drawing and reading colour are switched off to
  // make it complete.
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("GL: shadow map framebuffer incomplete");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &m.whiteTex);
  glBindTexture(GL_TEXTURE_2D, m.whiteTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  g_current = b.get();
  Log::Info("GL: renderer ready ({}, {})", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            m.gles ? "GLES shaders" : "GL 3.3 core shaders");
  return b;
}

// Needs the GL context current, as it deletes the shared objects. Handles held by meshes, textures
// and render textures are not touched; once g_current is null, releasing them just clears the
// numbers.
GlBackend::~GlBackend() {
  if (g_current == this) g_current = nullptr;
  if (!m) return;
  glDeleteProgram(m->surface.id);
  glDeleteProgram(m->depth.id);
  glDeleteProgram(m->sky.id);
  glDeleteProgram(m->overlay.id);
  glDeleteVertexArrays(1, &m->emptyVao);
  glDeleteVertexArrays(1, &m->overlayVao);
  GLuint bufs[] = {m->instanceVbo, m->overlayVbo, m->overlayIbo};
  glDeleteBuffers(3, bufs);
  glDeleteFramebuffers(1, &m->shadowFbo);
  glDeleteTextures(1, &m->shadowTex);
  glDeleteTextures(1, &m->whiteTex);
}

GlBackend* GlBackend::Current() { return g_current; }

// Deletes GL objects only while a backend is current, then resets the handles either way. The
// reset makes EnsureMesh build everything again if the mesh is drawn later.
void GlBackend::ReleaseMesh(Mesh::Gpu& g) {
  if (g_current && g.vao) {
    glDeleteVertexArrays(1, &g.vao);
    GLuint b[] = {g.vbo, g.ibo};
    glDeleteBuffers(2, b);
  }
  g = {};
}

void GlBackend::ReleaseTexture(Texture::Gpu& g) {
  if (g_current && g.id) glDeleteTextures(1, &g.id);
  g = {};
}

void GlBackend::ReleaseRenderTexture(RenderTexture::Gpu& g) {
  if (g_current && g.fbo) {
    glDeleteFramebuffers(1, &g.fbo);
    glDeleteTextures(1, &g.color);
    if (g.depth) glDeleteRenderbuffers(1, &g.depth);
  }
  g = {};
}

void GlBackend::ClearScreen(int width, int height, const Color& c) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  // glClear obeys the scissor and write masks, so leftovers from earlier draws are reset before
  // it.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(c.r, c.g, c.b, c.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Copies a w by h block of RGBA pixels into out, rows from the bottom up. The buffer must hold w *
// h * 4 bytes, and the caller zeroes it beforehand if pixels outside the framebuffer are to read
// as 0, because those are not written.
void GlBackend::ReadPixels(RenderTexture* rt, int x, int y, int w, int h, uint8_t* out) {
  int fw, fh;
  if (rt) {
    m->EnsureTarget(rt);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, rt->GpuHandles().fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    fw = rt->Width();
    fh = rt->Height();
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    fw = Display::Width();
    fh = Display::Height();
  }
  // Only the part inside the framebuffer is defined; the rest stays 0.
  int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, fw), y1 = std::min(y + h, fh);
  // With x = -2, w = 10 and a framebuffer 5 wide, x0 is 0 and x1 is 5: five pixels per row land
  // from column x0 - x = 2 of out.
  if (x1 > x0 && y1 > y0) {
    std::vector<uint8_t> tmp(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, tmp.data());
    for (int row = y0; row < y1; ++row)
      std::memcpy(out + (static_cast<size_t>(row - y) * static_cast<size_t>(w) + static_cast<size_t>(x0 - x)) * 4,
                  tmp.data() + static_cast<size_t>(row - y0) * static_cast<size_t>(x1 - x0) * 4,
                  static_cast<size_t>(x1 - x0) * 4);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void GlBackend::DrawCamera(const CameraPass& pass, const SceneLightingState& light, std::vector<DrawItem>& items,
                           bool batching, RenderStats& stats) {
  Impl& g = *m;
  for (const DrawItem& it : items) g.EnsureMesh(*it.mesh);
  const bool shadows = light.shadows && light.sunIntensity > 0;
  const float shadowDist = std::min(light.shadowDistance, pass.farClip);
  Matrix4 lightVp;
  // Comes before TargetAndClear because it binds its own framebuffer and viewport. Without shadows
  // lightVp stays as constructed and uShadows is 0, so the shader does not sample the map with it.
  if (shadows) lightVp = g.ShadowPass(pass, light, items, shadowDist, batching, stats);
  g.TargetAndClear(pass, light, stats);
  g.Surfaces(pass, light, items, lightVp, shadows, shadowDist, batching, stats);
  glBindVertexArray(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws count instances of one submesh, reading instance data from index firstInstance on. All of
// them must share the mesh and submesh of the first; the caller has already chosen program and
// state.
void GlBackend::Impl::DrawRange(const DrawItem& first, size_t firstInstance, size_t count, RenderStats& stats) {
  SubMesh sm = first.mesh->Data().GetSubMesh(first.submesh);
  glBindVertexArray(first.mesh->GpuHandles().vao);
  BindInstances(firstInstance);
  glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(sm.indexCount), GL_UNSIGNED_INT,
                          reinterpret_cast<const void*>(static_cast<size_t>(sm.indexStart) * sizeof(uint32_t)),
                          static_cast<GLsizei>(count));
  ++stats.drawCalls;
  stats.triangles += static_cast<int>(sm.indexCount / 3 * count);
}

// The sun's depth map of the shadow casters; returns the light's view-projection.
Matrix4 GlBackend::Impl::ShadowPass(const CameraPass& pass, const SceneLightingState& light,
                                    const std::vector<DrawItem>& items, float shadowDist, bool batching,
                                    RenderStats& stats) {
  Impl& g = *this;
  // A sphere around the camera's view slice [near, shadowDist] bounds what
  // receives shadows; its size stays constant as the camera turns, which
  // keeps the shadow texels from swimming.
  float tanY = std::tan(std::clamp(pass.fovY, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
  float tanX = tanY * pass.aspect;
  float farHalfDiag = shadowDist * std::sqrt(1 + tanX * tanX + tanY * tanY);
  float centreDist = shadowDist * 0.5f;
  Vector3 centre = pass.position + pass.forward * centreDist;
  float radius = std::max(farHalfDiag * 0.5f + 0.5f * shadowDist * 0.25f, 1.0f);
  radius = std::min(radius, shadowDist);
  // A nearly vertical sun is almost parallel to Up, which would leave the roll of the rotation
  // ill-defined, so Forward serves as the up hint there.
  Quaternion rot = Quaternion::LookRotation(
      light.sunDirection, std::fabs(light.sunDirection.y) > 0.99f ? Vector3::Forward() : Vector3::Up());
  // Snap the centre to whole shadow texels in light space.
  float texel = 2 * radius / kShadowSize;
  Matrix4 lightRot = ViewMatrixLH(Vector3::Zero(), rot);
  Vector3 lc = lightRot.MultiplyPoint(centre);
  // With a radius of 40.96 a texel is 0.04 units, so x = 1.23 becomes 1.20. Depth is left
  // unsnapped because it does not shift texels sideways.
  lc.x = std::floor(lc.x / texel) * texel;
  lc.y = std::floor(lc.y / texel) * texel;
  centre = Matrix4::TRS(Vector3::Zero(), rot, Vector3::One()).MultiplyPoint(lc);
  const float backoff = 60.0f;  // units behind the sphere so tall casters outside it still cast
  Vector3 eye = centre - light.sunDirection * (radius + backoff);
  // For radius 20 the eye is 80 units behind the centre, so the sphere spans depths 60 to 100 and
  // the far plane, 2 * 20 + 60, touches its back.
  const Matrix4 lightVp = OrthographicLH(radius, 1.0f, 0.1f, 2 * radius + backoff) * ViewMatrixLH(eye, rot);

  g.instanceData.clear();
  std::vector<const DrawItem*> casters;
  // Items with AlphaFromRed take their shape from the texture's red channel, which the depth
  // shader does not read, so they would cast their full geometry and are left out.
  for (const DrawItem& it : items)
    if (it.material.CastShadows && !it.material.AlphaFromRed) casters.push_back(&it);
  std::stable_sort(casters.begin(), casters.end(), [](const DrawItem* a, const DrawItem* b) {
    return a->mesh != b->mesh ? a->mesh->Id() < b->mesh->Id() : a->submesh < b->submesh;
  });
  // Instances go in sorted order, so casters[i] is instance i. The colour is a filler that keeps
  // the 32-float stride.
  for (const DrawItem* it : casters) g.PushInstance(it->model, Color{});
  g.UploadInstances();

  glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
  glViewport(0, 0, kShadowSize, kShadowSize);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Culling is off so that faces turned away from the light cast too; the polygon offset pushes
  // depths back a little to reduce surfaces shadowing themselves.
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 2.0f);
  glUseProgram(g.depth.id);
  glUniformMatrix4fv(g.depth.Loc("uViewProj"), 1, GL_FALSE, lightVp.m);
  for (size_t i = 0; i < casters.size();) {
    size_t j = i + 1;
    if (batching)
      while (j < casters.size() && casters[j]->mesh == casters[i]->mesh && casters[j]->submesh == casters[i]->submesh)
        ++j;
    DrawRange(*casters[i], i, j - i, stats);
    i = j;
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  return lightVp;
}

// The camera's target, viewport and clear (solid colour, sky, depth or nothing).
void GlBackend::Impl::TargetAndClear(const CameraPass& pass, const SceneLightingState& light, RenderStats& stats) {
  Impl& g = *this;
  if (pass.target) {
    g.EnsureTarget(pass.target);
    glBindFramebuffer(GL_FRAMEBUFFER, pass.target->GpuHandles().fbo);
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  glViewport(0, 0, pass.width, pass.height);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  switch (static_cast<CameraClear>(pass.clearMode)) {
    case CameraClear::SolidColor:
      glClearColor(pass.background.r, pass.background.g, pass.background.b, pass.background.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::Sky: {
      // Colour needs no clear, as the sky triangle covers the whole viewport. With the depth test
      // off it writes no depth either, so the buffer keeps its cleared value for the surfaces.
      glClear(GL_DEPTH_BUFFER_BIT);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glUseProgram(g.sky.id);
      Matrix4 inv = (pass.projection * pass.view).Inverse();
      glUniformMatrix4fv(g.sky.Loc("uInvViewProj"), 1, GL_FALSE, inv.m);
      SetVec3(g.sky.Loc("uCamPos"), pass.position);
      SetColor3(g.sky.Loc("uTop"), light.skyTop);
      SetColor3(g.sky.Loc("uHorizon"), light.skyHorizon);
      SetColor3(g.sky.Loc("uGround"), light.skyGround);
      SetVec3(g.sky.Loc("uSunDir"), light.sunDirection);
      SetColor3(g.sky.Loc("uSunColor"), light.sunColor, light.sunIntensity);
      glBindVertexArray(g.emptyVao);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++stats.drawCalls;
      break;
    }
    case CameraClear::DepthOnly: glClear(GL_DEPTH_BUFFER_BIT); break;
    case CameraClear::Nothing: break;
  }
}

// Opaque surfaces in state order, then blended ones far to near.
void GlBackend::Impl::Surfaces(const CameraPass& pass, const SceneLightingState& light,
                               const std::vector<DrawItem>& items, const Matrix4& lightVp, bool shadows,
                               float shadowDist, bool batching, RenderStats& stats) {
  Impl& g = *this;
  // Items may share a draw when their mesh range and every state applyMaterial sets are equal.
  // BaseColor is not compared, because it travels with each instance.
  auto sameBatch = [](const DrawItem& a, const DrawItem& b) {
    return a.mesh == b.mesh && a.submesh == b.submesh && a.material.Texture == b.material.Texture &&
           a.material.Mode == b.material.Mode && a.material.DoubleSided == b.material.DoubleSided &&
           a.material.ReceiveShadows == b.material.ReceiveShadows && a.material.AlphaFromRed == b.material.AlphaFromRed;
  };
  Matrix4 viewProj = pass.projection * pass.view;
  std::vector<const DrawItem*> opaque, blended;
  for (const DrawItem& it : items)
    (it.material.Mode == ShadingMode::Transparent || it.material.AlphaFromRed || it.material.BaseColor.a < 0.999f
         ? blended
         : opaque)
        .push_back(&it);
  // Equal keys end up side by side, which merging with sameBatch needs. AlphaFromRed is absent
  // because no such item reaches the opaque list; the texture's address groups items but its order
  // has no meaning.
  auto stateKey = [](const DrawItem* d) {
    return std::make_tuple(static_cast<int>(d->material.Mode), d->material.DoubleSided, d->material.ReceiveShadows,
                           reinterpret_cast<uintptr_t>(d->material.Texture.get()), d->mesh->Id(), d->submesh);
  };
  std::stable_sort(opaque.begin(), opaque.end(),
                   [&](const DrawItem* a, const DrawItem* b) { return stateKey(a) < stateKey(b); });
  std::stable_sort(blended.begin(), blended.end(),
                   [](const DrawItem* a, const DrawItem* b) { return a->sortKey > b->sortKey; });

  // Opaque item i becomes instance i and blended item i becomes opaque.size() + i, the indices
  // that the draws below pass on.
  g.instanceData.clear();
  for (const DrawItem* it : opaque) g.PushInstance(it->model, it->material.BaseColor);
  for (const DrawItem* it : blended) g.PushInstance(it->model, it->material.BaseColor);
  g.UploadInstances();

  glUseProgram(g.surface.id);
  const Program& s = g.surface;
  glUniformMatrix4fv(s.Loc("uViewProj"), 1, GL_FALSE, viewProj.m);
  glUniformMatrix4fv(s.Loc("uLightViewProj"), 1, GL_FALSE, lightVp.m);
  // Moves the shadow lookup along the normal to reduce self-shadowing, growing with the covered
  // distance: 40 units give 40 / 2048 * 1.5 = 0.029, while 20 would give 0.015 and is raised to
  // 0.02.
  glUniform1f(s.Loc("uNormalOffset"), shadows ? std::max(0.02f, shadowDist / kShadowSize * 1.5f) : 0.0f);
  glUniform1i(s.Loc("uTex"), 0);
  glUniform1i(s.Loc("uShadowMap"), 1);
  glUniform2f(s.Loc("uShadowTexel"), 1.0f / kShadowSize, 1.0f / kShadowSize);
  glUniform1f(s.Loc("uShadowStrength"), light.shadowStrength);
  glUniform1f(s.Loc("uShadowFadeStart"), shadowDist * 0.8f);
  glUniform1f(s.Loc("uShadowFadeEnd"), shadowDist);
  SetVec3(s.Loc("uSunDir"), light.sunDirection);
  SetColor3(s.Loc("uSunColor"), light.sunColor, light.sunIntensity);
  SetColor3(s.Loc("uAmbSky"), light.ambientSky);
  SetColor3(s.Loc("uAmbGround"), light.ambientGround);
  SetVec3(s.Loc("uCamPos"), pass.position);
  glUniform1i(s.Loc("uFog"), light.fog ? 1 : 0);
  SetColor3(s.Loc("uFogColor"), light.fogColor);
  glUniform2f(s.Loc("uFogRange"), light.fogStart, light.fogEnd);
  // The shadow map stays on unit 1 for the pass. Unit 0 is made active again so that EnsureTexture
  // and applyMaterial bind there and do not replace it.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, g.shadowTex);
  glActiveTexture(GL_TEXTURE0);
  const GLint locUseTex = s.Loc("uUseTex"), locAlphaRed = s.Loc("uAlphaFromRed"), locLit = s.Loc("uLit"),
              locShadows = s.Loc("uShadows");

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glFrontFace(GL_CW);  // outward faces wind clockwise seen from outside (left-handed)
  glCullFace(GL_BACK);

  auto applyMaterial = [&](const Material& mat) {
    if (mat.DoubleSided)
      glDisable(GL_CULL_FACE);
    else
      glEnable(GL_CULL_FACE);
    glUniform1i(locUseTex, mat.Texture ? 1 : 0);
    glUniform1i(locAlphaRed, mat.AlphaFromRed ? 1 : 0);
    glUniform1i(locLit, mat.Mode == ShadingMode::Unlit || mat.AlphaFromRed ? 0 : 1);
    glUniform1i(locShadows, shadows && mat.ReceiveShadows ? 1 : 0);
    glBindTexture(GL_TEXTURE_2D, g.EnsureTexture(mat.Texture.get()));
  };

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  // Extends j over items that match the first of the run: with batching, three of one kind then
  // two of another make two draws, of 3 and 2 instances.
  for (size_t i = 0; i < opaque.size();) {
    size_t j = i + 1;
    if (batching)
      while (j < opaque.size() && sameBatch(*opaque[j], *opaque[i])) ++j;
    applyMaterial(opaque[i]->material);
    DrawRange(*opaque[i], i, j - i, stats);
    i = j;
  }
  // Blended: far to near, no depth writes; alpha accumulates for captures.
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up: 0.5 over a clear alpha of 0 leaves 0.5,
  // where the colour factors would leave 0.25.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Depth testing stays on, so opaque surfaces still hide blended ones, but blended ones do not
  // hide each other.
  glDepthMask(GL_FALSE);
  for (size_t i = 0; i < blended.size(); ++i) {
    applyMaterial(blended[i]->material);
    DrawRange(*blended[i], opaque.size() + i, 1, stats);
  }
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// Draws the 2D list over whatever the screen holds, in command order and without a depth test, so
// later commands cover earlier ones. One upload serves all commands, each of which draws its own
// index range.
void GlBackend::DrawOverlay(const OverlayDrawList& list, int screenWidth, int screenHeight, RenderStats& stats) {
  Impl& g = *m;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, screenWidth, screenHeight);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(g.overlay.id);
  glUniform2f(g.overlay.Loc("uScreen"), static_cast<float>(screenWidth), static_cast<float>(screenHeight));
  glUniform1i(g.overlay.Loc("uTex"), 0);
  GLint locRed = g.overlay.Loc("uAlphaFromRed");
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g.overlayVao);
  glBindBuffer(GL_ARRAY_BUFFER, g.overlayVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(OverlayVertex)),
               list.vertices.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.overlayIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size() * sizeof(uint32_t)),
               list.indices.data(), GL_STREAM_DRAW);
  for (const OverlayCommand& c : list.commands) {
    if (c.indexCount == 0) continue;
    // Rounds the clip rectangle outward so that partly covered pixels stay: 10.2 to 20.1 becomes
    // 10 to 21.
    int x0 = static_cast<int>(std::floor(c.clipMinX)), y0 = static_cast<int>(std::floor(c.clipMinY));
    int x1 = static_cast<int>(std::ceil(c.clipMaxX)), y1 = static_cast<int>(std::ceil(c.clipMaxY));
    if (x1 <= x0 || y1 <= y0) continue;
    // Scissor boxes count from the bottom-left while clip rectangles count from the top: on a 600
    // high screen, y 10 to 21 starts at 579 and is 11 high.
    glScissor(x0, screenHeight - y1, x1 - x0, y1 - y0);
    glBindTexture(GL_TEXTURE_2D, g.EnsureTexture(c.texture));
    glUniform1i(locRed, c.texture && c.texture->Format() == TextureFormat::R8 ? 1 : 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<size_t>(c.indexOffset) * sizeof(uint32_t)));
    ++stats.drawCalls;
    stats.triangles += static_cast<int>(c.indexCount / 3);
  }
  // Left on, the scissor would also cut later clears and draws.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
}

}  // namespace zb
