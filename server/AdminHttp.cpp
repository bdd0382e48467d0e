/*
 * Answers small HTTP GET requests on the loopback address from inside the caller's loop, with no
 * thread of its own. Start opens the listening socket, WaitFds tells the caller what to wait for,
 * and Poll accepts, reads and writes as far as the sockets allow. A connection moves one way: In
 * grows until the blank line that ends the headers, Answer turns it into Out, and the socket is
 * closed once Out is sent. An empty Out is what marks a connection as still reading.
 */
#include "server/AdminHttp.h"

#include "server/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zb::server {

namespace {
constexpr std::size_t kMaxConnections = 16;
constexpr std::size_t kMaxRequestBytes = 4096;
constexpr uint64_t kConnectionTimeoutMs = 2000;

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}
}  // namespace

AdminHttp::~AdminHttp() { Stop(); }

bool AdminHttp::Start(uint16_t port, Handler handler) {
  Stop();
  m_handler = std::move(handler);
  m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
  if (m_listenFd < 0) {
    m_error = std::string("admin socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // operators only: never reachable from outside
  addr.sin_port = htons(port);
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listenFd, 16) != 0 ||
      !SetNonBlocking(m_listenFd)) {
    m_error = "admin port 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  // Port 0 let the system choose, so the port really in use is read back.
  socklen_t len = sizeof addr;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  m_port = ntohs(addr.sin_port);
  return true;
}

void AdminHttp::Stop() {
  for (auto& c : m_connections) close(c.Fd);
  m_connections.clear();
  if (m_listenFd >= 0) close(m_listenFd);
  m_listenFd = -1;
}

void AdminHttp::Answer(Connection& c) {
  AdminResponse r;
  const std::size_t lineEnd = c.In.find("\r\n");
  const std::string line = c.In.substr(0, lineEnd);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) {
    r.Status = 400;
    r.Body = "bad request\n";
  } else if (line.compare(0, sp1, "GET") != 0) {
    r.Status = 405;
    r.Body = "only GET\n";
  } else {
    // GET /metrics?x=1 HTTP/1.1 has its spaces at 3 and 16, so the path is the 12 characters from
    // 4 on, then cut to /metrics at the question mark.
    std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (const std::size_t q = path.find('?'); q != std::string::npos) path.resize(q);
    r = m_handler ? m_handler(path) : AdminResponse{404, "text/plain", "not found\n"};
  }
  c.Out = "HTTP/1.0 " + std::to_string(r.Status) + " " + StatusText(r.Status) + "\r\nContent-Type: " + r.ContentType +
          "\r\nContent-Length: " + std::to_string(r.Body.size()) + "\r\nConnection: close\r\n\r\n" + r.Body;
  c.Sent = 0;
}

void AdminHttp::WaitFds(std::vector<pollfd>& fds) const {
  fds.clear();
  if (m_listenFd < 0) return;
  // With 16 connections the listening socket is left out: Poll would not accept from it, and a
  // waiting client would make the caller's wait return at once, over and over.
  if (m_connections.size() < kMaxConnections) fds.push_back(pollfd{m_listenFd, POLLIN, 0});
  for (const auto& c : m_connections) fds.push_back(pollfd{c.Fd, short(c.Out.empty() ? POLLIN : POLLOUT), 0});
}

void AdminHttp::Poll() {
  if (m_listenFd < 0) return;
  const uint64_t now = MonotonicMs();
  while (m_connections.size() < kMaxConnections) {
    const int fd = accept(m_listenFd, nullptr, nullptr);
    if (fd < 0) break;
    if (!SetNonBlocking(fd)) {
      close(fd);
      continue;
    }
    m_connections.push_back(Connection{fd, {}, {}, 0, now});
  }
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    Connection& c = *it;
    bool done = false;
    if (c.Out.empty()) {
      char buf[1024];
      const ssize_t n = recv(c.Fd, buf, sizeof buf, 0);
      if (n > 0)
        c.In.append(buf, std::size_t(n));
      else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        done = true;
      // A complete request is answered even past the limit; an unfinished one over 4096 bytes is
      // closed without an answer.
      if (!done && (c.In.find("\r\n\r\n") != std::string::npos || c.In.find("\n\n") != std::string::npos))
        Answer(c);
      else if (c.In.size() > kMaxRequestBytes)
        done = true;
    }
    // Not an else: a reply made just above starts going out in the same call.
    if (!done && !c.Out.empty()) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the process.
      const ssize_t n = send(c.Fd, c.Out.data() + c.Sent, c.Out.size() - c.Sent, MSG_NOSIGNAL);
      if (n > 0)
        c.Sent += std::size_t(n);
      else if (errno != EAGAIN && errno != EWOULDBLOCK)
        done = true;
      if (c.Sent >= c.Out.size()) done = true;
    }
    // Counted from accept and not renewed by progress, so a client that trickles bytes loses its
    // slot at the first Poll past 2 s.
    if (now - c.StartMs > kConnectionTimeoutMs) done = true;
    if (done) {
      close(c.Fd);
      it = m_connections.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zb::server
