// The WebSocket port's HTTP side: static files of the web build (types,
// pre-compressed copies, revalidation, no way out of the root) and the page
// origins allowed to open a WebSocket.

#include "server/Server.h"
#include "server/WebSocketListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace zb;
namespace fs = std::filesystem;

namespace {

/// A web root with a page, a script and its gzip copy, a wasm file in a
/// folder, and a symbolic link that points out of the root.
struct WebRoot {
  // The process id keeps test processes that run at the same time out of each other's files.
  fs::path Dir = fs::temp_directory_path() / ("zembrolt-webroot-" + std::to_string(getpid()));
  fs::path Outside = fs::temp_directory_path() / ("zembrolt-outside-" + std::to_string(getpid()));
  WebRoot() {
    // Clears what a killed run with the same process id may have left; an old link still in place
    // would make create_symlink throw.
    fs::remove_all(Dir);
    fs::create_directories(Dir / "sub");
    Write(Dir / "index.html", "<h1>cat</h1>");
    Write(Dir / "game.js", "console.log('plain');");
    Write(Dir / "game.js.gz", "GZIPPED-BYTES");
    Write(Dir / "sub" / "game.wasm", "\0asm");
    Write(Outside, "secret");
    fs::create_symlink(Outside, Dir / "leak");
  }
  ~WebRoot() {
    // The error_code overloads don't throw. An exception leaving a destructor would end the whole
    // test binary.
    std::error_code ec;
    fs::remove_all(Dir, ec);
    fs::remove(Outside, ec);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // server is asked for it.
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

/// Sends a raw request to the server's WebSocket port and services the
/// server until the answer's headers (and a short body) are in.
std::string Ask(server::Server& srv, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(srv.WebSocketPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Client and server take turns on this one thread. A blocking recv would keep Service from
  // running, and the answer would never come.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::string out;
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    srv.Service(1);
    // Until the connection is up, send fails and the next turn tries again. MSG_NOSIGNAL makes a
    // closed connection an error return instead of a SIGPIPE that kills the process.
    if (!sent && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) sent = true;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) out.append(buf, std::size_t(n));
    if (n == 0) break;  // closed
    const auto end = out.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    // rfind with position 0 can match only at the very start, so here and in the tests it means
    // "starts with".
    if (out.rfind("HTTP/1.1 101", 0) == 0) break;  // the WebSocket stays open
    const std::string lower = [&] {
      std::string l = out.substr(0, end);
      for (char& c : l) c = char(std::tolower(uint8_t(c)));
      return l;
    }();
    // Only the header part is searched, so text in a body can't pass for a length. The 16 skips
    // "content-length: ", and stoul stops at the line's end.
    const auto cl = lower.find("content-length: ");
    const std::size_t body = cl == std::string::npos ? 0 : std::stoul(lower.substr(cl + 16));
    // With headers ending at 120 and the 12-byte cat page, 120 + 4 + 12 = 136 bytes complete the
    // answer. At the deadline, whatever has arrived is returned, possibly nothing, so a silent
    // server fails the caller's check instead of hanging it.
    if (out.size() >= end + 4 + body) break;
  }
  close(fd);
  return out;
}

// The path goes out exactly as given, so ".." reaches the server unresolved. Each header line in
// extra must end with its own \r\n.
std::string Get(server::Server& srv, const std::string& path, const std::string& extra = "") {
  return Ask(srv, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Connection: close\r\n\r\n");
}

// The name must be given in lower case. The search runs on a lowered copy of equal length, and the
// value is cut from the original at the same offsets, so an etag keeps its case. A missing header
// gives an empty string.
std::string HeaderOf(const std::string& response, const std::string& name) {
  std::string lower = response;
  for (char& c : lower) c = char(std::tolower(uint8_t(c)));
  const auto at = lower.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto from = at + 4 + name.size();
  return response.substr(from, response.find("\r\n", from) - from);
}

// Port 0 lets the system pick a free port, which Ask reads back through WebSocketPort(). EXPECT is
// used because ASSERT can't return from a function that yields a value.
std::unique_ptr<server::Server> WebServer(const std::string& root) {
  server::ServerConfig c;
  c.BindAddress = "127.0.0.1";
  c.Port = 0;
  c.WebSocket = true;
  c.WebSocketPort = 0;
  c.WebRoot = root;
  auto s = std::make_unique<server::Server>(c);
  EXPECT_TRUE(s->Start()) << s->Error();
  return s;
}

}  // namespace

TEST(WebListener, ServesTheWebBuildWithTypesCompressionAndRevalidation) {
  WebRoot root;
  auto srv = WebServer(root.Dir.string());
  ASSERT_NE(srv->WebSocketPort(), 0);

  const std::string page = Get(*srv, "/");
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
  EXPECT_EQ(HeaderOf(page, "content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.find("<h1>cat</h1>"), std::string::npos);
  EXPECT_EQ(HeaderOf(page, "cache-control"), "no-cache");

  EXPECT_EQ(HeaderOf(Get(*srv, "/sub/game.wasm"), "content-type"), "application/wasm");

  // br is offered too, but the root holds only a gzip copy.
  const std::string gz = Get(*srv, "/game.js", "Accept-Encoding: br, gzip\r\n");
  EXPECT_EQ(HeaderOf(gz, "content-encoding"), "gzip");
  EXPECT_EQ(HeaderOf(gz, "content-type"), "text/javascript; charset=utf-8") << "the type of the file, not of .gz";
  EXPECT_NE(gz.find("GZIPPED-BYTES"), std::string::npos);
  // q=0 means "not acceptable", so finding the word gzip in the header is not enough to send the
  // copy.
  const std::string plain = Get(*srv, "/game.js", "Accept-Encoding: gzip;q=0\r\n");
  EXPECT_EQ(HeaderOf(plain, "content-encoding"), "");
  EXPECT_NE(plain.find("console.log"), std::string::npos);
  // With a shared etag, a cache could have its gzip copy confirmed as the plain file.
  EXPECT_NE(HeaderOf(gz, "etag"), HeaderOf(plain, "etag"));

  const std::string etag = HeaderOf(page, "etag");
  ASSERT_FALSE(etag.empty());
  // The etag came from "/", so this also checks that both paths name the same representation.
  EXPECT_EQ(Get(*srv, "/index.html", "If-None-Match: " + etag + "\r\n").rfind("HTTP/1.1 304", 0), 0u);

  for (const char* path : {"/leak", "/../zembrolt-outside", "/missing.js", "/sub/../../etc/passwd"})
    EXPECT_EQ(Get(*srv, path).rfind("HTTP/1.1 404", 0), 0u) << path;
}

TEST(WebListener, WithoutAWebRootNothingIsServed) {
  auto srv = WebServer("");
  EXPECT_EQ(Get(*srv, "/").rfind("HTTP/1.1 404", 0), 0u);
}

TEST(WebListener, UpgradeRefusedForPagesFromOtherSites) {
  auto srv = WebServer("");
  const std::string port = std::to_string(srv->WebSocketPort());
  // An empty origin leaves the header out entirely, as clients other than browsers do.
  auto upgrade = [&](const std::string& origin) {
    return Ask(*srv, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                         (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n");
  };
  EXPECT_EQ(upgrade("http://127.0.0.1:" + port).rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_EQ(upgrade("").rfind("HTTP/1.1 101", 0), 0u) << "not a web page";
  EXPECT_NE(upgrade("http://evil.example").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_NE(upgrade("http://127.0.0.1:1").rfind("HTTP/1.1 101", 0), 0u) << "another port is another origin";
}

TEST(WebListener, OriginRules) {
  struct Case {
    const char* Origin;
    const char* Host;
    std::vector<std::string> Allow;
    bool Ok;
  };
  // An empty list means the origin's host and port must match Host, ignoring case and a default
  // port. A filled list replaces that rule, so even the same host is refused unless listed; "*"
  // admits any origin.
  const Case cases[] = {
      {"", "example.org", {}, true},
      {"http://example.org", "example.org", {}, true},
      {"http://example.org", "example.org:80", {}, true},
      {"https://Example.org", "example.org", {}, true},
      {"http://example.org:8080", "example.org:8080", {}, true},
      {"http://example.org", "example.org:8080", {}, false},
      {"http://evil.example", "example.org", {}, false},
      {"null", "example.org", {}, false},
      {"http://example.org.evil.example", "example.org", {}, false},
      {"https://play.example.org", "10.0.0.5:45702", {"https://play.example.org"}, true},
      {"http://example.org", "example.org", {"https://play.example.org"}, false},
      {"http://anything.example", "example.org", {"*"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server::OriginAllowed(c.Origin, c.Host, c.Allow), c.Ok) << c.Origin << " / " << c.Host;
}

TEST(WebListener, StaticPathsStayInsideTheRoot) {
  WebRoot root;
  // The resolver returns canonical paths, and the temp directory may itself lie behind a link.
  const std::string base = fs::canonical(root.Dir).string();
  // An empty result means refused; a path doesn't promise that the file exists. Dot segments are
  // refused even where they would land inside the root, as in "/sub/../index.html".
  const struct {
    const char* Path;
    std::string Want;
  } cases[] = {
      {"/", base + "/index.html"},
      {"/sub/game.wasm", base + "/sub/game.wasm"},
      {"/game.js?v=3", base + "/game.js"},
      {"/missing.js", base + "/missing.js"},  // may still have pre-compressed siblings
      {"/../etc/passwd", ""},
      {"/sub/../index.html", ""},
      {"/./index.html", ""},
      {"/sub\\..\\index.html", ""},
      {"/leak", ""},
      {"/nodir/x.js", base + "/nodir/x.js"},  // served as missing
  };
  for (const auto& c : cases) EXPECT_EQ(server::ResolveStaticPath(root.Dir.string(), c.Path), c.Want) << c.Path;
  EXPECT_EQ(server::ResolveStaticPath("", "/"), "");
  EXPECT_STREQ(server::MimeTypeFor("a/b.WASM"), "application/wasm");
  // The dot belongs to the folder, so the file has no extension and gets the generic type.
  EXPECT_STREQ(server::MimeTypeFor("a.d/noext"), "application/octet-stream");
}
