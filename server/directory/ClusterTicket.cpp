/*
 * Mints and redeems single-use join tickets that nodes sharing one secret can check without asking
 * each other. Mint signs an expiry and a random nonce together with the room and nickname; Redeem
 * parses the text, recomputes the MAC for the join at hand, checks the time and then records the
 * nonce in m_spent. That memory belongs to one TicketBook, so a ticket counts as spent only in the
 * book that redeemed it.
 */
#include "server/directory/ClusterTicket.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace zb::server {

namespace {

std::string Hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Uppercase digits are refused, since Hex writes lowercase and the MAC is compared character by
// character. An empty string passes, so the caller checks lengths first.
bool IsHex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

/// Compares two strings in time that depends only on their lengths.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

const char* TicketVerdictName(TicketVerdict verdict) {
  switch (verdict) {
    case TicketVerdict::Ok: return "ok";
    case TicketVerdict::Malformed: return "malformed";
    case TicketVerdict::BadSignature: return "bad signature";
    case TicketVerdict::Expired: return "expired";
    case TicketVerdict::Reused: return "reused";
  }
  return "?";
}

uint64_t UnixMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
       &len);
  return Hex(mac, len);
}

// Room "ab" and nickname "bob" contribute "2:ab" and "3:bob". Mint and Redeem both sign through
// here, so nodes with different layouts would refuse each other's tickets as BadSignature.
std::string TicketBook::Mac(std::string_view roomId, std::string_view nickname, std::string_view expiry,
                            std::string_view nonce) const {
  // Lengths first, so no two (room, nickname) pairs give the same text.
  std::string data = "1\n" + std::to_string(roomId.size()) + ":" + std::string(roomId) + "\n" +
                     std::to_string(nickname.size()) + ":" + std::string(nickname) + "\n" + std::string(expiry) + "\n" +
                     std::string(nonce);
  return HmacSha256Hex(m_secret, data);
}

// A ttlMs above kMaxTtlMs gives a ticket that Redeem refuses as Expired until its remaining life
// has shrunk to the limit.
std::string TicketBook::Mint(std::string_view roomId, std::string_view nickname, uint64_t nowUnixMs,
                             uint32_t ttlMs) const {
  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1) {
    std::random_device rd;
    for (auto& b : nonce) b = static_cast<unsigned char>(rd());
  }
  const std::string expiry = std::to_string(nowUnixMs + ttlMs);
  const std::string nonceHex = Hex(nonce, sizeof nonce);
  return "1." + expiry + "." + nonceHex + "." + Mac(roomId, nickname, expiry, nonceHex);
}

TicketVerdict TicketBook::Redeem(std::string_view ticket, std::string_view roomId, std::string_view nickname,
                                 uint64_t nowUnixMs) {
  // "1." expiry "." nonce(32) "." mac(64)
  if (ticket.size() > 160 || ticket.substr(0, 2) != "1.") return TicketVerdict::Malformed;
  const std::string_view rest = ticket.substr(2);
  const auto dot1 = rest.find('.');
  // At most 15 digits, so the std::stoull below cannot overflow a uint64_t.
  if (dot1 == std::string_view::npos || dot1 == 0 || dot1 > 15) return TicketVerdict::Malformed;
  const std::string_view expiry = rest.substr(0, dot1);
  const std::string_view tail = rest.substr(dot1 + 1);
  if (tail.size() != 32 + 1 + 64 || tail[32] != '.') return TicketVerdict::Malformed;
  const std::string_view nonce = tail.substr(0, 32);
  const std::string_view mac = tail.substr(33);
  for (char c : expiry)
    if (c < '0' || c > '9') return TicketVerdict::Malformed;
  if (!IsHex(nonce) || !IsHex(mac)) return TicketVerdict::Malformed;
  // Checked before the expiry is believed or the nonce stored, so unsigned text can neither choose
  // its own expiry nor fill m_spent.
  if (!SameText(mac, Mac(roomId, nickname, expiry, nonce))) return TicketVerdict::BadSignature;
  const uint64_t expiresAt = std::stoull(std::string(expiry));
  if (expiresAt <= nowUnixMs || expiresAt > nowUnixMs + kMaxTtlMs) return TicketVerdict::Expired;
  Forget(nowUnixMs);
  // emplace leaves a nonce that is already there alone and reports false, which makes check and
  // spend one step.
  if (!m_spent.emplace(std::string(nonce), expiresAt).second) return TicketVerdict::Reused;
  return TicketVerdict::Ok;
}

// Sweeps at most once a second. An entry can go when its expiry is reached, because Redeem answers
// Expired from that same millisecond on.
void TicketBook::Forget(uint64_t nowUnixMs) {
  if (nowUnixMs < m_nextForgetMs) return;
  m_nextForgetMs = nowUnixMs + 1000;
  for (auto it = m_spent.begin(); it != m_spent.end();)
    it = it->second <= nowUnixMs ? m_spent.erase(it) : std::next(it);
}

}  // namespace zb::server
