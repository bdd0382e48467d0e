#pragma once
// Rejoin tokens: a random secret handed to a player at join time, with which
// its client takes back the same place after a dropped connection. The room
// keeps only the token's SHA-256, and compares digests in constant time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zb::server {

using TokenDigest = std::array<uint8_t, 32>;

/// A fresh token: 32 random bytes from the system's generator as 64 hex digits.
/// Empty when the generator fails (the caller then offers no rejoin).
std::string NewRejoinToken();
TokenDigest DigestOfToken(std::string_view token);
/// The candidate's digest against the stored one, in constant time. An
/// all-zero stored digest (no token given out) never matches.
bool TokenMatches(const TokenDigest& stored, std::string_view candidate);

}  // namespace zb::server
