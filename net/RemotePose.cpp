#include "net/RemotePose.h"

#include <algorithm>
#include <cmath>

#include "net/Network.h"

namespace zb::net {

using namespace remote_pose;

double SendInterval() { return 1.0 / std::max(1, Network::SerializationRate()); }

void RemotePoseBuffer::Push(const RemotePose& pose, double interval) {
  const double arrival = m_clock;
  if (!m_samples.empty() && arrival - m_lastArrival > kResyncGap) Reset(Sample());
  if (!m_samples.empty() && Vector3::Distance(Sample().position, pose.position) > kSnapDistance) Reset(pose);
  m_interval = std::clamp(interval, 1.0 / 60, 1.0);
  if (!m_counting) {
    m_counting = true;
    m_base = arrival;
    m_count = 0;
  } else {
    // Which send this is: whole intervals since the earliest-arriving one,
    // so an update late by most of an interval still counts as the next one
    // and a lost one as two.
    const double sends = std::floor((arrival - m_base) / m_interval + kEarlyShare);
    m_count = std::max(m_count + 1, static_cast<int64_t>(sends));
    const double offset = arrival - static_cast<double>(m_count) * m_interval;
    if (offset < m_base)
      m_base = offset;  // the quickest arrival yet sets the timeline
    else
      m_base += (offset - m_base) * kClockPull;  // slowly follow a longer way
  }
  const double stamp = m_base + static_cast<double>(m_count) * m_interval;
  // Several in one go (a flood after a stall) share the moment: the newest wins.
  while (!m_samples.empty() && m_samples.back().t >= stamp) m_samples.pop_back();
  m_samples.push_back({stamp, pose, true});
  m_lastArrival = arrival;
  while (m_samples.size() > kCapacity) m_samples.pop_front();
}

void RemotePoseBuffer::Reset(const RemotePose& pose) {
  m_samples.clear();
  m_samples.push_back({RenderTime(), pose, false});
  m_lastArrival = m_clock;
  m_counting = false;
}

bool RemotePoseBuffer::Holding() const {
  return !m_samples.empty() && RenderTime() - m_samples.back().t > kMaxExtrapolation;
}

RemotePose RemotePoseBuffer::Sample() const {
  if (m_samples.empty()) return {};
  const double r = RenderTime();
  const Stamped& first = m_samples.front();
  if (r <= first.t) return first.pose;
  for (std::size_t i = 1; i < m_samples.size(); ++i) {
    const Stamped& a = m_samples[i - 1];
    const Stamped& b = m_samples[i];
    if (r > b.t) continue;
    const float s = static_cast<float>((r - a.t) / (b.t - a.t));
    return {Vector3::LerpUnclamped(a.pose.position, b.pose.position, s),
            Quaternion::Nlerp(a.pose.rotation, b.pose.rotation, s),
            Vector3::LerpUnclamped(a.pose.input, b.pose.input, s)};
  }
  // Past the newest update: on along the last motion for a while, then hold.
  // A glide from a held pose is no motion of the owner's.
  const Stamped& b = m_samples.back();
  RemotePose p = b.pose;
  if (m_samples.size() >= 2) {
    const double ahead = std::min(r - b.t, kMaxExtrapolation);
    p.position = b.pose.position + Motion(m_samples[m_samples.size() - 2], b) * static_cast<float>(ahead);
  }
  if (r - b.t > kMaxExtrapolation) p.input = Vector3::Zero();
  return p;
}

Vector3 RemotePoseBuffer::Motion(const Stamped& a, const Stamped& b) {
  if (!a.streamed || !b.streamed || b.t <= a.t) return Vector3::Zero();
  return (b.pose.position - a.pose.position) * static_cast<float>(1.0 / (b.t - a.t));
}

Vector3 RemotePoseBuffer::Velocity() const {
  if (m_samples.size() < 2 || Holding()) return Vector3::Zero();
  const double r = RenderTime();
  if (r <= m_samples.front().t) return Vector3::Zero();  // not yet playing
  for (std::size_t i = 1; i < m_samples.size(); ++i)
    if (r <= m_samples[i].t) return Motion(m_samples[i - 1], m_samples[i]);
  return Motion(m_samples[m_samples.size() - 2], m_samples.back());
}

void RemotePoseBuffer::Advance(double dt) {
  m_clock += dt > 0 ? dt : 0;
  // Keep the update at or before the playback moment, and two at least (the
  // last motion, for running on past the newest).
  const double r = RenderTime();
  while (m_samples.size() >= 3 && m_samples[1].t <= r) m_samples.pop_front();
}

}  // namespace zb::net
