/*
 * Simulates short-lived particles on the CPU and draws them as spheres. Play resets the emission
 * timers and spawns a burst; each Simulate step then ages and moves the living particles, compacts
 * the list and emits what the rate owes. Bursts, rate emission and outside calls all pass through
 * Emit, which applies the cap before Spawn appends to m_particles. LateUpdate reads the same list
 * to draw it.
 */
#include "engine/anim/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/render/Renderer.h"

namespace zb {
namespace {
constexpr float kG = 9.81f;
/// Colours are drawn in this many steps of age so equal particles batch.
constexpr int kColourSteps = 16;
}  // namespace

// Exposes the tunable settings and Play; the live particles, emission timers and generator state
// are left out.
void ParticleSystem::Reflect(FieldVisitor& v) {
  v.Field("PlayOnAwake", PlayOnAwake);
  v.Field("Looping", Looping);
  v.Field("Duration", Duration);
  v.Field("BurstCount", BurstCount);
  v.Field("EmissionRate", EmissionRate);
  v.Field("MaxParticles", MaxParticles);
  v.Field("StartLifetime", StartLifetime);
  v.Field("LifetimeRandom", LifetimeRandom);
  v.Field("StartSpeed", StartSpeed);
  v.Field("SpeedRandom", SpeedRandom);
  v.Field("Direction", Direction);
  v.Field("Spread", Spread);
  v.Field("EmitRadius", EmitRadius);
  v.Field("StartSize", StartSize);
  v.Field("EndSize", EndSize);
  v.Field("StartColor", StartColor);
  v.Field("EndColor", EndColor);
  v.Field("Gravity", Gravity);
  v.Field("Drag", Drag);
  v.Field("WorldSpace", WorldSpace);
  v.Field("Seed", Seed);
  v.Method("Play", &ParticleSystem::Play);
}

void ParticleSystem::OnEnable() {
  if (PlayOnAwake) Play();
}

void ParticleSystem::OnDisable() {
  m_emitting = false;
  m_particles.clear();
}

float ParticleSystem::Rand01() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_rng); }

void ParticleSystem::Play() {
  // A non-zero Seed restarts the stream only when it differs from the last one used, so repeated
  // plays continue the sequence. Seed 0 restarts it from 1 on each Play.
  if (m_seeded != Seed || Seed == 0) {
    m_rng.seed(static_cast<unsigned>(Seed == 0 ? 1 : Seed));
    m_seeded = Seed == 0 ? 1 : Seed;
  }
  m_emitting = Looping || Duration > 0;
  m_emitTime = 0;
  m_emitCarry = 0;
  Emit(BurstCount);
}

void ParticleSystem::Stop(bool clear) {
  m_emitting = false;
  if (clear) m_particles.clear();
}

bool ParticleSystem::isPlaying() const { return m_emitting || !m_particles.empty(); }

void ParticleSystem::Emit(int count) {
  const int cap = std::clamp(MaxParticles, 0, kHardMaxParticles);
  // Goes negative when MaxParticles has been lowered below the number alive; the loop then spawns
  // nothing and the surplus dies of age.
  count = std::min(count, cap - static_cast<int>(m_particles.size()));
  for (int i = 0; i < count; ++i) Spawn();
}

void ParticleSystem::Spawn() {
  Particle p;
  // Direction: uniform within a cone of half-angle Spread around the axis.
  Vector3 axis = Direction.Normalized();
  if (axis.SqrMagnitude() == 0) axis = Vector3::Up();
  const float spread = std::clamp(Spread, 0.0f, 180.0f) * kDeg2Rad;
  // Drawing the cosine evenly, not the angle, spreads directions evenly over the cone's solid
  // angle. With Spread 90 and a draw of 0.5 the cosine is 0.5, a tilt of 60 degrees.
  const float cosTheta = 1.0f - Rand01() * (1.0f - std::cos(spread));
  const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
  const float phi = Rand01() * 2.0f * std::numbers::pi_v<float>;
  // The helper vector must not be parallel to the axis, or the cross product below would vanish
  // and leave no sideways basis.
  Vector3 a = std::fabs(axis.y) < 0.99f ? Vector3::Up() : Vector3::Right();
  Vector3 u = Vector3::Cross(a, axis).Normalized();
  Vector3 w = Vector3::Cross(axis, u);
  Vector3 dir = axis * cosTheta + u * (sinTheta * std::cos(phi)) + w * (sinTheta * std::sin(phi));

  // The square root keeps the disc evenly filled; without it particles would crowd the centre. A
  // draw of 0.25 lands at half of EmitRadius.
  const float r = EmitRadius * std::sqrt(Rand01());
  const float rphi = Rand01() * 2.0f * std::numbers::pi_v<float>;
  Vector3 offset = u * (r * std::cos(rphi)) + w * (r * std::sin(rphi));

  const float speed = StartSpeed * (1.0f + std::clamp(SpeedRandom, 0.0f, 1.0f) * (2.0f * Rand01() - 1.0f));
  // The floor keeps age / lifetime a valid division. StartLifetime 0.6 with LifetimeRandom 0.3
  // gives 0.42 to 0.78 seconds.
  p.lifetime =
      std::max(0.01f, StartLifetime * (1.0f + std::clamp(LifetimeRandom, 0.0f, 1.0f) * (2.0f * Rand01() - 1.0f)));
  if (WorldSpace && transform()) {
    p.position = transform()->TransformPoint(offset);
    p.velocity = transform()->TransformDirection(dir) * speed;
  } else {
    p.position = offset;
    p.velocity = dir * speed;
  }
  m_particles.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0) return;
  // Age and move; the dead are removed in place.
  const float drag = std::max(0.0f, 1.0f - std::max(0.0f, Drag) * dt);
  const Vector3 gravity = Vector3::Down() * (Gravity * kG * dt);
  size_t alive = 0;
  for (Particle& p : m_particles) {
    p.age += dt;
    if (p.age >= p.lifetime) continue;
    p.velocity = (p.velocity + gravity) * drag;
    p.position += p.velocity * dt;
    // Survivors slide down over the dead, keeping their order; alive never passes the read
    // position, so no unread particle is overwritten.
    m_particles[alive++] = p;
  }
  m_particles.resize(alive);

  if (m_emitting) {
    float span = dt;
    if (!Looping) {
      // Only the part of the step inside Duration emits. With Duration 0.5, 0.4 already spent and
      // dt 0.2, span is 0.1.
      span = std::min(dt, Duration - m_emitTime);
      m_emitTime += dt;
      if (m_emitTime >= Duration) m_emitting = false;
    }
    m_emitCarry += std::max(0.0f, EmissionRate) * std::max(0.0f, span);
    int n = static_cast<int>(m_emitCarry);
    // The fraction waits for later steps: 30 per second at dt 1/60 owes half a particle, so one
    // appears every second step. Particles refused by the cap are not owed again.
    m_emitCarry -= static_cast<float>(n);
    Emit(n);
  }
}

float ParticleSystem::SizeOf(const Particle& p) const { return math::Lerp(StartSize, EndSize, p.age / p.lifetime); }

Color ParticleSystem::ColorOf(const Particle& p) const {
  // Rounds age down to a sixteenth: 0.99 of a lifetime becomes 15/16.
  float t = std::floor(math::Saturate(p.age / p.lifetime) * kColourSteps) / kColourSteps;
  return Color::Lerp(StartColor, EndColor, t);
}

void ParticleSystem::Update() { Simulate(Time::DeltaTime()); }

void ParticleSystem::LateUpdate() {
  if (m_particles.empty() || !Renderer::Instance()) return;
  // Built once on the first draw and shared by all systems. Radius 0.5 makes the diameter 1, so
  // the scale below is the particle's diameter.
  static const std::shared_ptr<Mesh> sphere = [] {
    ShapeDesc d;
    d.shape = Shape::Sphere;
    d.radius = 0.5f;
    d.segments = 8;
    return Mesh::FromShape(d);
  }();
  Material m;
  m.Mode = ShadingMode::Transparent;
  m.CastShadows = false;
  m.ReceiveShadows = false;
  const Matrix4 local = WorldSpace || !transform() ? Matrix4::Identity() : transform()->LocalToWorldMatrix();
  for (const Particle& p : m_particles) {
    m.BaseColor = ColorOf(p);
    if (m.BaseColor.a <= 0.003f) continue;
    const float s = SizeOf(p);
    Renderer::DrawMesh(sphere, m, local * Matrix4::TRS(p.position, Quaternion::Identity(), {s, s, s}));
  }
}

}  // namespace zb
