// What every HTTP backend shares: which URLs may be posted to and the form
// encoding. The transfers themselves: native/ (libcurl) and web/ (the
// browser's fetch).
#include "engine/platform/HttpClient.h"

#include <memory>

#include "engine/core/World.h"

namespace zb {

bool HttpClient::IsAllowedUrl(std::string_view url) {
  auto starts = [&](std::string_view p) { return url.size() > p.size() && url.substr(0, p.size()) == p; };
  if (!starts("http://") && !starts("https://")) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::string HttpClient::EncodeForm(const std::vector<Field>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](std::string& out, std::string_view s) {
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) body += '&';
    encode(body, fields[i].first);
    body += '=';
    encode(body, fields[i].second);
  }
  return body;
}

void HttpClient::EnsureFrameHook() {
  // The token lives in the hook; when the world (and its hooks) goes, it
  // expires and the next post adds the hook to the world then current.
  static std::weak_ptr<int> hookToken;
  World* w = World::Current();
  if (!w || !hookToken.expired()) return;
  auto token = std::make_shared<int>(0);
  hookToken = token;
  w->AddHook(
      FramePhase::NetworkReceive, [token] { HttpClient::Pump(); }, 50);
}

}  // namespace zb
