// The MD5 the game uses for room passwords on every platform, checked
// against RFC 1321's vectors and, on every length around the padding
// boundaries, against OpenSSL (what the desktop build used before).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "engine/core/Md5.h"

namespace zb {
namespace {

std::string OpenSslHex(const std::string& s) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(s.data(), s.size(), d, &len, EVP_md5(), nullptr), 1);
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 15];
  }
  return out;
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* in;
    const char* hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5::HexUpper(c.in), c.hex) << '"' << c.in << '"';
}

TEST(Md5, MatchesOpenSslAcrossPaddingBoundaries) {
  // Lengths 0..200 cover a tail that fits one block, one that spills into a
  // second (56..63), and several whole blocks; bytes above 0x7f included.
  std::string s;
  for (int n = 0; n <= 200; ++n) {
    EXPECT_EQ(Md5::HexUpper(s), OpenSslHex(s)) << "length " << n;
    s.push_back(static_cast<char>((n * 37 + 11) & 0xff));
  }
}

}  // namespace
}  // namespace zb
