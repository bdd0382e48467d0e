#pragma once
// Small effects: landing dust, impact puffs. Particles are simulated on the
// frame in game time (they stand still at time scale 0) and drawn through the
// renderer's immediate queue as soft spheres whose size and colour follow
// their age.
//
//   PsLandFX->Play();             // one burst (BurstCount) plus Duration s of EmissionRate
//   ps->Emit(5);                  // five more now

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb {

struct Particle {
  Vector3 position;    ///< world units (or local to the object when !WorldSpace)
  Vector3 velocity;    ///< units per second
  float age = 0;       ///< seconds
  float lifetime = 1;  ///< seconds
};

class ParticleSystem final : public Behaviour {
  ZB_COMPONENT(ParticleSystem)

 public:
  static constexpr int kHardMaxParticles = 4096;

  bool PlayOnAwake = false;                     ///< play when enabled
  bool Looping = false;                         ///< keep emitting at EmissionRate until Stop()
  float Duration = 0.0f;                        ///< seconds of EmissionRate per Play when not looping
  int BurstCount = 12;                          ///< particles at once on Play
  float EmissionRate = 0.0f;                    ///< particles per second while emitting
  int MaxParticles = 64;                        ///< alive at once (at most kHardMaxParticles)
  float StartLifetime = 0.6f;                   ///< seconds
  float LifetimeRandom = 0.3f;                  ///< ± fraction of StartLifetime, 0..1
  float StartSpeed = 1.5f;                      ///< units per second
  float SpeedRandom = 0.5f;                     ///< ± fraction of StartSpeed, 0..1
  Vector3 Direction{0, 1, 0};                   ///< local emission axis
  float Spread = 60.0f;                         ///< cone half-angle around Direction, degrees (0..180)
  float EmitRadius = 0.1f;                      ///< spawn within this radius of the object, units
  float StartSize = 0.12f;                      ///< diameter at birth, units
  float EndSize = 0.35f;                        ///< diameter at death, units
  Color StartColor{0.85f, 0.78f, 0.68f, 0.7f};  ///< at birth
  Color EndColor{0.85f, 0.78f, 0.68f, 0.0f};    ///< at death (fade out with alpha)
  float Gravity = 0.1f;                         ///< multiple of 9.81 units/s² downwards (negative rises)
  float Drag = 2.0f;                            ///< velocity lost per second, fraction (0 = none)
  bool WorldSpace = true;                       ///< particles stay where they were born when the object moves
  int Seed = 1;                                 ///< random stream, so effects replay the same

  void Play();
  /// Stops emitting; the particles alive fade out unless `clear`.
  void Stop(bool clear = false);
  /// Emitting, or particles still alive.
  bool isPlaying() const;
  bool isEmitting() const { return m_emitting; }
  /// Emits `count` particles now (bounded by MaxParticles).
  void Emit(int count);
  void Clear() { m_particles.clear(); }
  int ParticleCount() const { return static_cast<int>(m_particles.size()); }
  std::span<const Particle> Particles() const { return m_particles; }
  /// Size and colour of a particle for its age.
  float SizeOf(const Particle& p) const;
  Color ColorOf(const Particle& p) const;

  /// Advances by dt seconds (Update calls it with the frame's game time).
  void Simulate(float dt);

  void Reflect(FieldVisitor& v) override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;

 private:
  void Spawn();
  float Rand01();

  std::vector<Particle> m_particles;
  bool m_emitting = false;
  float m_emitTime = 0;   ///< seconds emitted so far this play
  float m_emitCarry = 0;  ///< fractional particles owed
  std::minstd_rand m_rng{1};
  int m_seeded = 0;  ///< Seed the stream was started from (0 = not yet)
};

}  // namespace zb
