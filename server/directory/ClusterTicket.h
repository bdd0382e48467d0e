#pragma once
// Join tickets between the nodes of a cluster. A node that answers a join
// with a redirect signs a ticket for the room and the player's nickname; the
// node that holds the room admits the join only with a ticket that it can
// verify with the same cluster secret, that has not expired and that nobody
// used before.
//
// Ticket text: "1.<expiry unix ms>.<nonce, 32 hex>.<HMAC-SHA256, 64 hex>",
// the MAC taken over version, room id, nickname, expiry and nonce.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zb::server {

enum class TicketVerdict : uint8_t {
  Ok,
  Malformed,     ///< not a ticket of this format
  BadSignature,  ///< forged, or made for another room, nickname or secret
  Expired,
  Reused,  ///< a good ticket that was already spent
};
const char* TicketVerdictName(TicketVerdict verdict);

/// HMAC-SHA256 of data under key, as 64 lowercase hex digits.
std::string HmacSha256Hex(std::string_view key, std::string_view data);

class TicketBook {
 public:
  /// secret: the cluster's shared secret (never empty when tickets are used).
  explicit TicketBook(std::string secret) : m_secret(std::move(secret)) {}

  /// A ticket for one join of roomId by nickname, valid until nowUnixMs + ttlMs.
  std::string Mint(std::string_view roomId, std::string_view nickname, uint64_t nowUnixMs, uint32_t ttlMs) const;
  /// Checks a ticket and, when it is good, spends it.
  TicketVerdict Redeem(std::string_view ticket, std::string_view roomId, std::string_view nickname, uint64_t nowUnixMs);
  /// Spent tickets still remembered (until they would have expired anyway).
  std::size_t Remembered() const { return m_spent.size(); }

  /// The longest life a ticket may claim; anything further out is refused,
  /// so the memory of spent tickets stays short.
  static constexpr uint64_t kMaxTtlMs = 60000;

 private:
  std::string Mac(std::string_view roomId, std::string_view nickname, std::string_view expiry,
                  std::string_view nonce) const;
  void Forget(uint64_t nowUnixMs);

  std::string m_secret;
  std::unordered_map<std::string, uint64_t> m_spent;  ///< nonce -> expiry
  uint64_t m_nextForgetMs = 0;
};

/// Wall-clock milliseconds since 1970 (tickets cross machines).
uint64_t UnixMs();

}  // namespace zb::server
