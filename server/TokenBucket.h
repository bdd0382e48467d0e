#pragma once
// Rate limit: Rate tokens per second up to Burst; each message spends some.

#include <algorithm>
#include <cstdint>

namespace zb::server {

class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(double ratePerSecond, double burst) : m_rate(ratePerSecond), m_burst(burst), m_tokens(burst) {}

  /// Spends cost tokens if there are enough at nowMs; false leaves the bucket as it was.
  bool Take(uint64_t nowMs, double cost = 1.0) {
    if (nowMs > m_lastMs) {
      m_tokens = std::min(m_burst, m_tokens + double(nowMs - m_lastMs) * m_rate / 1000.0);
      m_lastMs = nowMs;
    }
    if (m_tokens < cost) return false;
    m_tokens -= cost;
    return true;
  }
  double Tokens() const { return m_tokens; }
  /// Tokens there would be at nowMs, without spending any.
  double Tokens(uint64_t nowMs) const {
    return nowMs > m_lastMs ? std::min(m_burst, m_tokens + double(nowMs - m_lastMs) * m_rate / 1000.0) : m_tokens;
  }

 private:
  double m_rate = 0.0;
  double m_burst = 0.0;
  double m_tokens = 0.0;
  uint64_t m_lastMs = 0;
};

}  // namespace zb::server
