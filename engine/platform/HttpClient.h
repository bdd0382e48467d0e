#pragma once
// Form posts over HTTP(S) that never block a frame: libcurl's multi
// interface, pumped from the frame loop (a hook on the current world, added
// the first time a post starts, plus every Finished() poll).
//
//   auto post = HttpClient::PostForm(url, {{"p", "Zembrolt"}, {"a", "1"}});
//   co_await WaitUntil{[post] { return post->Finished(); }};
//
// Every post has a connect and a total time-out, so it always ends. Only
// http:// and https:// URLs are accepted; redirects are not followed.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zb {

class World;

/// One form post; shared between the client and whoever waits for it.
class HttpPost {
 public:
  /// True once the transfer ended (answer, error or time-out). Pumps the
  /// client once per frame so a lone poller still moves the transfer on.
  bool Finished();
  /// The HTTP status of the answer; 0 when none arrived.
  long Status() const { return m_status; }
  /// Empty on a completed exchange (whatever the status), else why it failed.
  const std::string& Error() const { return m_error; }
  bool Succeeded() const { return m_done && m_error.empty() && m_status >= 200 && m_status < 300; }

 private:
  friend class HttpClient;
  bool m_done = false;
  long m_status = 0;
  std::string m_error;
};

struct HttpPostOptions {
  long connectTimeoutMs = 5000;  ///< give up connecting after this, ms
  long totalTimeoutMs = 10000;   ///< the whole transfer ends after this, ms
};

class HttpClient {
 public:
  using Field = std::pair<std::string, std::string>;

  /// Starts a post of `fields` (form-URL-encoded, in the given order). A URL
  /// that is not http(s) or a libcurl failure gives a post that is already
  /// finished with an error (one log line).
  static std::shared_ptr<HttpPost> PostForm(std::string_view url, const std::vector<Field>& fields,
                                            const HttpPostOptions& options = {});
  /// Moves every transfer on without waiting; finished ones are completed.
  static void Pump();
  /// Transfers still running.
  static size_t ActiveCount();
  /// "a=1&b=x%20y": the body PostForm sends (exposed for tests).
  static std::string EncodeForm(const std::vector<Field>& fields);
  /// True for "http://" and "https://" URLs without blanks or control characters.
  static bool IsAllowedUrl(std::string_view url);
  /// Makes sure the current world pumps the client once per frame.
  static void EnsureFrameHook();
  /// Ends every transfer (process exit, tests).
  static void Shutdown();
};

}  // namespace zb
