// Form posts through the browser's fetch (emscripten's fetch API). The page's
// origin must be allowed by the endpoint (CORS), or the post fails like a
// refused connection. The browser has no separate connect time-out: the
// total time-out bounds the whole exchange.
#include "engine/platform/HttpClient.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace zb {
namespace {

struct Transfer {
  std::shared_ptr<HttpPost> post;
  std::string body;  ///< must outlive the fetch (requestData is not copied)
  emscripten_fetch_t* fetch = nullptr;
  bool ended = false;
  long status = 0;
  std::string error;
};

struct ClientState {
  std::vector<std::unique_ptr<Transfer>> transfers;
  int64_t lastPumpFrame = -1;
};

ClientState& State() {
  static ClientState s;
  return s;
}

void Ended(emscripten_fetch_t* f, const char* why) {
  auto* t = static_cast<Transfer*>(f->userData);
  if (!t) return;  // shut down before the answer came
  t->ended = true;
  t->status = f->status;
  // A status of 0 means no answer at all: network error, CORS refusal or time-out.
  if (f->status == 0) t->error = why;
  t->fetch = nullptr;
  emscripten_fetch_close(f);
}

void OnSuccess(emscripten_fetch_t* f) { Ended(f, ""); }
void OnError(emscripten_fetch_t* f) { Ended(f, "no answer (network, CORS or time-out)"); }

}  // namespace

bool HttpPost::Finished() {
  if (!m_done && State().lastPumpFrame != Time::FrameCount()) HttpClient::Pump();
  return m_done;
}

std::shared_ptr<HttpPost> HttpClient::PostForm(std::string_view url, const std::vector<Field>& fields,
                                               const HttpPostOptions& options) {
  auto post = std::make_shared<HttpPost>();
  if (!IsAllowedUrl(url)) {
    Log::Error("HTTP post not started: the URL is not an http(s) link");
    post->m_done = true;
    post->m_error = "the URL is not an http(s) link";
    return post;
  }
  auto t = std::make_unique<Transfer>();
  t->post = post;
  t->body = EncodeForm(fields);
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "POST");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(options.totalTimeoutMs > 0 ? options.totalTimeoutMs : 0);
  static const char* kHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
  attr.requestHeaders = kHeaders;
  attr.requestData = t->body.data();
  attr.requestDataSize = t->body.size();
  attr.userData = t.get();
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  std::string u(url);
  t->fetch = emscripten_fetch(&attr, u.c_str());
  State().transfers.push_back(std::move(t));
  EnsureFrameHook();
  return post;
}

void HttpClient::Pump() {
  ClientState& s = State();
  s.lastPumpFrame = Time::FrameCount();
  for (size_t i = 0; i < s.transfers.size();) {
    Transfer& t = *s.transfers[i];
    if (!t.ended) {
      ++i;
      continue;
    }
    t.post->m_done = true;
    t.post->m_status = t.status;
    t.post->m_error = t.error;
    s.transfers.erase(s.transfers.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

size_t HttpClient::ActiveCount() { return State().transfers.size(); }

void HttpClient::Shutdown() {
  for (auto& t : State().transfers) {
    t->post->m_done = true;
    t->post->m_error = "shut down";
    if (t->fetch) {
      t->fetch->userData = nullptr;
      emscripten_fetch_close(t->fetch);  // aborts it
    }
  }
  State().transfers.clear();
}

}  // namespace zb
