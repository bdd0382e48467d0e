#pragma once
// When owned views write their streams: at a fixed average rate whatever the
// frame time. Restarting the interval from the frame a send fired on would
// lose the remainder every time (at 50 fps a 10 Hz stream goes out every
// 0.12 s), so the next send is due one interval after the previous one was
// due. After a stall of more than two intervals (or before the first send)
// it starts afresh from now instead of sending a burst to catch up.

namespace zb::net {

class SendTimer {
 public:
  /// Whether a send is due at `now` (seconds) for `perSecond` sends a second;
  /// when it is, the send is counted.
  bool Due(double now, int perSecond) {
    const double interval = 1.0 / (perSecond > 0 ? perSecond : 1);
    if (m_started && now + 1e-9 < m_nextDue) return false;
    m_nextDue = (m_started && now - m_nextDue < interval) ? m_nextDue + interval : now + interval;
    m_started = true;
    return true;
  }
  void Reset() { m_started = false; }

 private:
  bool m_started = false;
  double m_nextDue = 0;  ///< seconds
};

}  // namespace zb::net
