/*
 * Makes random rejoin tokens, hashes them for storage and checks a presented token against a
 * stored hash.
 */
#include "server/RejoinToken.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace zb::server {

std::string NewRejoinToken() {
  uint8_t bytes[32];
  if (RAND_bytes(bytes, int(sizeof bytes)) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(sizeof bytes * 2);
  for (uint8_t b : bytes) {
    // High half first: 0xA7 becomes "a7".
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  // A plain memset of an array about to go out of scope could be optimised away.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

TokenDigest DigestOfToken(std::string_view token) {
  TokenDigest d{};
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), d.data());
  return d;
}

bool TokenMatches(const TokenDigest& stored, std::string_view candidate) {
  uint8_t any = 0;
  for (uint8_t b : stored) any |= b;
  const TokenDigest d = DigestOfToken(candidate);
  // A single & evaluates both sides, so the time taken does not depend on the first result.
  return (CRYPTO_memcmp(stored.data(), d.data(), d.size()) == 0) & (any != 0);
}

}  // namespace zb::server
