#pragma once
// Where a frame's time goes, by engine section, for `--profile`. Sections
// are exclusive: entering one pauses the one that was running (a cast made
// from a script counts as physics sync, not as game logic). Off by default;
// when off a scope costs one branch.
//
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zb {

enum class ProfileSection : uint8_t {
  Other,        ///< everything no section claims (events, network, hooks of tools)
  PhysicsSync,  ///< bringing the physics world in step with transforms and components
  PhysicsStep,  ///< the simulation step and contact collection
  Navigation,   ///< agents and crowds
  GameLogic,    ///< behaviours: FixedUpdate, Update, routines, LateUpdate, contact callbacks
  Audio,
  UI,
  Render,
  Count
};

class FrameProfile {
 public:
  static constexpr size_t kSections = static_cast<size_t>(ProfileSection::Count);

  static void SetEnabled(bool enabled);
  static bool Enabled() { return s_enabled; }
  /// Credits the time since the last switch to the running section and makes
  /// `section` the running one. Returns the section that was running.
  static ProfileSection Switch(ProfileSection section);
  /// Ends a frame: credits the running section and counts the frame.
  static void EndFrame();

  struct Totals {
    uint64_t frames = 0;
    std::array<double, kSections> seconds{};  ///< per section, summed over the frames
    double frameSeconds = 0;                  ///< whole frames, summed
  };
  /// What was gathered since the last call, and starts afresh.
  static Totals Take();
  /// "physicsSync", "physicsStep", "navigation", "gameLogic", "audio", "ui", "render", "other".
  static const char* Name(ProfileSection section);

 private:
  static inline bool s_enabled = false;
};

/// Runs its scope as `section` (then goes back to what ran before).
class ProfileScope {
 public:
  explicit ProfileScope(ProfileSection section) {
    if (FrameProfile::Enabled()) {
      m_on = true;
      m_previous = FrameProfile::Switch(section);
    }
  }
  ~ProfileScope() {
    if (m_on) FrameProfile::Switch(m_previous);
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  bool m_on = false;
  ProfileSection m_previous = ProfileSection::Other;
};

}  // namespace zb
