#pragma once
// How a remote copy (a cat, a vehicle) follows the poses its owner streams.
//
// Updates leave the owner about every send interval and arrive with jitter;
// one may be late or lost. Blending to each update and holding there makes
// every gap a visible stop, so a copy plays the stream back from a small
// buffer instead: each update is stamped with the time it stands for, and the
// copy shows the pose of Delay() seconds ago (one send interval plus a jitter
// margin), interpolated between the two updates around that moment. When the
// buffer runs dry it carries on along the last motion for a short while,
// then holds.
//
// The wire carries no send time, so the stamp is estimated from arrivals:
// updates are taken to be whole send intervals apart on a timeline set by
// the quickest arrival so far (a late update is late, not a new interval; a
// lost one makes a gap of two), which follows a longer way slowly. After a long silence (or a
// Reset) playback starts afresh, gliding from the pose shown then. An update
// farther than kSnapDistance from the pose shown (a respawn, a copy that has
// just appeared) is jumped to at once: a glide would sweep the copy's body
// through the level and through whoever stands in the way.
//
//   RemotePoseBuffer buf;
//   buf.Push(pose, SendInterval());  // on each update
//   buf.Advance(dt);                 // each step of the copy
//   RemotePose shown = buf.Sample();

#include <cstddef>
#include <cstdint>
#include <deque>

#include "engine/core/Math.h"

namespace zb::net {

namespace remote_pose {
constexpr double kJitterMargin = 0.05;      ///< seconds the delay holds on top of one send interval
constexpr double kMaxExtrapolation = 0.15;  ///< seconds a starved copy runs on along its last motion, then holds
constexpr double kResyncGap = 0.5;          ///< seconds of silence after which playback starts afresh
constexpr double kClockPull = 0.01;         ///< share of a slower arrival taken into the timeline per update
constexpr double kEarlyShare = 0.05;        ///< of an interval: an update this much early still counts as the next
constexpr std::size_t kCapacity = 16;       ///< updates kept at most
constexpr float kSnapDistance = 3.0f;       ///< units: an update this far from what the copy shows is jumped to
}  // namespace remote_pose

/// One streamed state: a pose and the owner's move input (zero where unused).
struct RemotePose {
  Vector3 position;
  Quaternion rotation = Quaternion::Identity();
  Vector3 input;
};

/// Seconds between two stream sends at the client's send rate.
double SendInterval();

class RemotePoseBuffer {
 public:
  /// Moves the copy's clock on (the copy's own frame or step time).
  void Advance(double dt);
  /// An update arrived now; `interval` is the owner's send interval. One
  /// farther than kSnapDistance from the pose shown is shown at once.
  void Push(const RemotePose& pose, double interval);
  /// Drops what was buffered and shows `pose` until the next update, which
  /// is glided to from there (a teleport, the first update, a new frame).
  void Reset(const RemotePose& pose);
  void Clear() { m_samples.clear(); }
  bool Empty() const { return m_samples.empty(); }

  /// The pose to show now. The input is zero once the copy holds.
  RemotePose Sample() const;
  /// Units per second the shown position moves at now, as the owner moved:
  /// between the updates around the playback moment, or along the last
  /// motion while running on. Zero while holding, and while gliding from a
  /// pose Reset held (that glide is no motion of the owner's).
  Vector3 Velocity() const;
  /// Past the last update by more than the extrapolation allows.
  bool Holding() const;
  /// Seconds the copy shows the stream in the past.
  double Delay() const { return m_interval + remote_pose::kJitterMargin; }
  double Clock() const { return m_clock; }
  /// Seconds since the last update arrived (the last Reset when none since).
  double SinceLastUpdate() const { return m_clock - m_lastArrival; }
  std::size_t Size() const { return m_samples.size(); }

 private:
  struct Stamped {
    double t;
    RemotePose pose;
    bool streamed;  ///< an update (not a pose held by Reset)
  };
  double RenderTime() const { return m_clock - Delay(); }
  /// The owner's motion from `a` to `b`; zero unless both were streamed.
  static Vector3 Motion(const Stamped& a, const Stamped& b);

  std::deque<Stamped> m_samples;
  double m_clock = 0;
  double m_lastArrival = 0;
  double m_interval = 0.1;
  bool m_counting = false;  ///< m_base and m_count hold since the last Reset
  double m_base = 0;        ///< arrival time the first counted update stands for
  int64_t m_count = 0;      ///< sends since that one
};

}  // namespace zb::net
