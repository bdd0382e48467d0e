/*
 * Sends form posts through libcurl's multi interface without waiting for the answer. PostForm
 * builds a Transfer, stores it in the one shared ClientState and hands the caller an HttpPost.
 * Pump moves the transfers along and copies each outcome into its HttpPost, which Finished then
 * reports. A post that cannot start comes back already done, with its error set.
 */
#include "engine/platform/HttpClient.h"

#include <curl/curl.h>

#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace zb {
namespace {

struct Transfer {
  CURL* easy = nullptr;
  std::shared_ptr<HttpPost> post;
  std::string body;  ///< must outlive the transfer (CURLOPT_POSTFIELDS does not copy)
};

struct ClientState {
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers;
  int64_t lastPumpFrame = -1;

  ~ClientState() { Close(); }
  void Close() {
    for (auto& t : transfers) {
      // libcurl wants each easy handle detached before it is cleaned up, and the multi handle
      // cleaned up last.
      if (multi) curl_multi_remove_handle(multi, t->easy);
      curl_easy_cleanup(t->easy);
    }
    transfers.clear();
    if (multi) curl_multi_cleanup(multi);
    multi = nullptr;
  }
};

ClientState& State() {
  static ClientState s;
  return s;
}

bool EnsureMulti() {
  ClientState& s = State();
  if (s.multi) return true;
  // Runs once per process, so a failed global init stays failed; the multi handle can be made
  // again after Close.
  static bool globalInit = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!globalInit) return false;
  s.multi = curl_multi_init();
  return s.multi != nullptr;
}

// Returning less than size * n would make libcurl abort the transfer with a write error.
size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }  // the answer is never read

}  // namespace

bool HttpPost::Finished() {
  // One pump per frame serves every poller: after a pump in frame 10, further calls in frame 10
  // just return m_done, and frame 11 pumps again.
  if (!m_done && State().lastPumpFrame != Time::FrameCount()) HttpClient::Pump();
  return m_done;
}

std::shared_ptr<HttpPost> HttpClient::PostForm(std::string_view url, const std::vector<Field>& fields,
                                               const HttpPostOptions& options) {
  auto post = std::make_shared<HttpPost>();
  auto fail = [&](std::string why) {
    Log::Error("HTTP post not started: {}", why);
    post->m_done = true;
    post->m_error = std::move(why);
    return post;
  };
  if (!IsAllowedUrl(url)) return fail("the URL is not an http(s) link");
  if (!EnsureMulti()) return fail("libcurl could not be initialised");
  auto t = std::make_unique<Transfer>();
  t->easy = curl_easy_init();
  if (!t->easy) return fail("libcurl could not make a handle");
  t->post = post;
  t->body = EncodeForm(fields);
  std::string u(url);
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, u.c_str());
  // No signals from the resolver (we are not the only thread), bounded waits.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  // A redirect is not followed: a 302 answer ends the post with status 302.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Zembrolt");
  if (curl_multi_add_handle(State().multi, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    return fail("libcurl refused the transfer");
  }
  // Moving the unique_ptr leaves the Transfer where it is on the heap, so the body pointer given
  // to libcurl stays valid.
  State().transfers.push_back(std::move(t));
  EnsureFrameHook();
  Pump();  // starts connecting now; never waits
  return post;
}

void HttpClient::Pump() {
  ClientState& s = State();
  s.lastPumpFrame = Time::FrameCount();
  if (!s.multi || s.transfers.empty()) return;
  int running = 0;
  curl_multi_perform(s.multi, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(s.multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* e = msg->easy_handle;
    // Copied out now because msg does not survive curl_multi_remove_handle.
    CURLcode result = msg->data.result;
    for (size_t i = 0; i < s.transfers.size(); ++i) {
      if (s.transfers[i]->easy != e) continue;
      std::unique_ptr<Transfer> t = std::move(s.transfers[i]);
      s.transfers.erase(s.transfers.begin() + static_cast<std::ptrdiff_t>(i));
      HttpPost& p = *t->post;
      p.m_done = true;
      // Any HTTP answer counts as CURLE_OK: a 404 sets m_status to 404 and no error, while a
      // time-out sets only the error text.
      if (result == CURLE_OK)
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &p.m_status);
      else
        p.m_error = curl_easy_strerror(result);
      curl_multi_remove_handle(s.multi, e);
      curl_easy_cleanup(e);
      break;
    }
  }
}

size_t HttpClient::ActiveCount() { return State().transfers.size(); }

// Marks the posts done before Close drops their transfers, so callers still polling see an end.
void HttpClient::Shutdown() {
  for (auto& t : State().transfers) {
    t->post->m_done = true;
    t->post->m_error = "shut down";
  }
  State().Close();
}

}  // namespace zb
