/*
 * Accepts loopback connections one at a time on a background thread, turns each complete request
 * into a record and answers with a fixed 200 response. The constructor binds, listens and then
 * starts the thread, so the port is known once it returns. Run polls for connections and hands
 * them to Serve, which stores the record before it waits or answers; a test can thus see a request
 * while its client is still waiting. The record list and the release flag are shared with the test
 * thread under one mutex, and the stop flag is atomic. ParseForm splits a recorded body into
 * fields that a test can compare.
 */
#pragma once
// A tiny HTTP server on a loopback ephemeral port for the consent report
// tests: it records each request (method, path, headers, body) and answers
// 200, optionally only after the test releases it. Bounded: it polls with a
// short time-out and stops when the test ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zb::game::testing {

struct HttpRequestRecord {
  std::string method, path, body;
  std::map<std::string, std::string> headers;  ///< lower-case names
};

/// application/x-www-form-urlencoded body → fields in order.
inline std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& body) {
  // Undoes form encoding byte by byte, so "3%2F7%2F2026" becomes "3/7/2026". A percent sign
  // without two characters after it is copied as it stands.
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+')
        out += ' ';
      else if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        // Skips the two digits; the loop's own increment passes the percent sign.
        i += 2;
      } else
        out += s[i];
    }
    return out;
  };
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // An empty body gives no fields, while a trailing '&' gives a last field with empty name and
  // value, because start may equal the size.
  while (start <= body.size() && !body.empty()) {
    size_t amp = body.find('&', start);
    std::string part = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = part.find('=');
    // The split comes before decoding, so an encoded '&' or '=' stays inside its value. A part
    // without '=' becomes a name with an empty value.
    fields.emplace_back(decode(part.substr(0, eq)), eq == std::string::npos ? "" : decode(part.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return fields;
}

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(bool holdAnswers = false) : m_hold(holdAnswers) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    a.sin_port = 0;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    ::listen(m_fd, 8);
    m_thread = std::thread([this] { Run(); });
  }
  ~LoopbackHttpServer() {
    // The stop flag is set before Release wakes a held answer, and the thread is joined before the
    // socket it polls is closed.
    m_stop = true;
    Release();
    m_thread.join();
    ::close(m_fd);
  }
  int Port() const { return m_port; }
  std::string Url(const std::string& path = "/consent/i.php") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  /// Lets held answers go out.
  void Release() {
    std::lock_guard<std::mutex> l(m_mutex);
    // Stays set, so after the first release later answers are no longer held.
    m_released = true;
    m_cv.notify_all();
  }
  std::vector<HttpRequestRecord> Requests() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests;
  }
  size_t RequestCount() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_requests.size();
  }

 private:
  void Run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      // The 20 ms time-out brings the loop back to the stop flag even when nobody connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      ::close(c);
    }
  }
  void Serve(int c) {
    std::string data;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && data.size() < (1u << 20)) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (headerEnd == std::string::npos) {
        // Searches everything received so far, since the blank line may be split across two reads.
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          std::string lower = data.substr(0, headerEnd);
          for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          size_t cl = lower.find("content-length:");
          // 15 is the length of "content-length:". Without that header the length stays 0 and the
          // body is recorded as empty.
          if (cl != std::string::npos) contentLength = std::stoul(lower.substr(cl + 15));
        }
      }
      if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
    }
    if (headerEnd == std::string::npos) return;
    HttpRequestRecord r;
    std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t s1 = requestLine.find(' '), s2 = requestLine.find(' ', s1 + 1);
    r.method = requestLine.substr(0, s1);
    // For "POST /consent/i.php HTTP/1.1" the spaces are at 4 and 19, which gives 14 characters
    // from position 5.
    r.path = requestLine.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      std::string line = head.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t v = line.find_first_not_of(' ', colon + 1);
        r.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      if (e == std::string::npos) break;
      pos = e + 2;
    }
    r.body = data.substr(headerEnd + 4, contentLength);
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_requests.push_back(r);
    }
    if (m_hold) {
      std::unique_lock<std::mutex> l(m_mutex);
      // Waiting gives up the mutex, so the test can read the records meanwhile. After five seconds
      // the answer goes out even without a release.
      m_cv.wait_for(l, std::chrono::seconds(5), [this] { return m_released || m_stop.load(); });
    }
    static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(c, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
  }

  int m_fd = -1;
  int m_port = 0;
  bool m_hold;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_released = false;
  std::vector<HttpRequestRecord> m_requests;
};

/// A loopback port with nothing listening (bound, then closed).
inline int ClosedLoopbackPort() {
  // The socket is bound to get a port number but never listens, so a connection to it is refused
  // rather than left hanging.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace zb::game::testing
