// zembrolt-server: the room server for dedicated hosting (docs/server.md).
// The game embeds the same library for local play.

#include "server/AdminHttp.h"
#include "server/Server.h"
#include "server/ServerLog.h"
#include "server/directory/RoomDirectory.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Runs the dedicated room server: options are read and checked, the Server and the loopback admin
// endpoint are started, and one loop serves both until a stop signal asks for a drain. Options
// land in one ServerConfig, directly or through locals copied in after the parse, and it must be
// complete before the Server is built from it. This flag is the only link between the signal
// handler and the loop: the handler sets it, the loop polls it, and it is not cleared again.
// Refused options exit with 2, a failed start with 1, and a drained stop or --help with 0.
std::atomic<bool> g_stop{false};

// Does nothing but set the flag, because little else is allowed inside a signal handler: logging
// or taking a lock here could deadlock with the code it interrupted. The draining itself happens
// in main once the loop sees the flag.
extern "C" void OnStopSignal(int) { g_stop.store(true); }

void InstallSignalHandlers() {
  // Zeroed, so sa_flags lacks SA_RESTART: a blocking wait is interrupted by the signal instead of
  // being resumed, and the loop gets to look at g_stop soon.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // the admin port writes to sockets that may close under it
}

/// A numeric flag's range, checked on the text before it is converted, so
/// "-5", "nan", "inf" and "1e3" for a count are refused with the flag's name
/// and the range instead of wrapping round or passing as not-a-number.
CLI::Validator NumberIn(double lo, double hi, bool integer) {
  auto text = [](double v) {
    std::ostringstream out;
    // Ten digits keep the largest limits readable. 1073741824 prints in full, where the stream's
    // default of six digits would show 1.07374e+09.
    out << std::setprecision(10) << v;
    return out.str();
  };
  std::string range = (integer ? "a whole number from " : "a number from ") + text(lo) + " to " + text(hi);
  return CLI::Validator(
      [lo, hi, integer, range](std::string& value) -> std::string {
        const char* begin = value.c_str();
        char* end = nullptr;
        // strtoll and strtod report an out-of-range number only through errno and do not clear it
        // on success, so an old error would otherwise refuse a good value.
        errno = 0;
        double v = 0;
        if (integer) {
          const long long n = std::strtoll(begin, &end, 10);
          // A double holds whole numbers exactly up to 2^53, far above the largest count limit
          // used below, so the range test is exact at its edges.
          v = double(n);
        } else {
          v = std::strtod(begin, &end);
        }
        // The whole text must have been used. For a count, "1e3" stops at the "e" and "2.5" at the
        // dot, so *end is not the terminator; an empty value or a plain word leaves end at begin.
        const bool whole = end != begin && *end == '\0' && errno == 0;
        // The finite test has to be there in its own right: every comparison with not-a-number is
        // false, so "nan" would slip past both range tests.
        if (!whole || !std::isfinite(v) || v < lo || v > hi) return "must be " + range + " (got \"" + value + "\")";
        return {};
      },
      "[" + text(lo) + ".." + text(hi) + "]");
}

/// TOML arrays are nowhere valid here, and CLI11 reads a broken one ("[1,")
/// as its first element: refuse any value that starts one. Empty when fine.
std::string CheckConfigShape(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};  // CLI11 reports a missing file itself
  std::string line;
  // The counter advances on skipped lines too, since continue still runs the loop's increment, so
  // the number in the message matches the line in the file.
  for (int nr = 1; std::getline(in, line); ++nr) {
    const auto eq = line.find('=');
    const auto first = line.find_first_not_of(" \t");
    // Lines without "=" are passed over, which includes section headers such as "[server]"; so are
    // blank lines and "#" comments.
    if (eq == std::string::npos || first == std::string::npos || line[first] == '#') continue;
    const auto value = line.find_first_not_of(" \t", eq + 1);
    if (value == std::string::npos || line[value] != '[') continue;
    // For "port = [1, 2]" the key is cut as "port " and trimmed to "port", and the message then
    // names it as --port, the way the command line spells it.
    std::string key = line.substr(first, eq - first);
    key.erase(key.find_last_not_of(" \t") + 1);
    return "--" + key + ": expects one value, not a list (" + path + " line " + std::to_string(nr) + ")";
  }
  return {};
}

/// The config file named on the command line, if any.
std::string ConfigPathOf(int argc, char** argv) {
  // A small scan of its own, because the file's shape has to be checked before CLI11 parses
  // anything. It knows both spellings, "--config FILE" and "--config=FILE", and the first match
  // wins. A trailing "--config" with no value yields an empty path, which skips the shape check
  // and leaves the complaint to the parser.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) return argv[i + 1];
    if (a.rfind("--config=", 0) == 0) return a.substr(9);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zb::server;
  ServerConfig config;
  // A reference into config, so options bound to limits write straight into the value the Server
  // is built from.
  ServerLimits& limits = config.Limits;
  std::string logLevel = "info";
  uint16_t adminPort = kDefaultAdminPort;
  // The four codec limits are parsed into these locals, which start from the codec's defaults so
  // that --help shows them, and are copied back after the parse. A new codec limit needs both
  // halves, or its flag has no effect.
  uint32_t maxMessageBytes = limits.Codec.MaxMessageBytes;
  uint32_t maxStringBytes = limits.Codec.MaxStringBytes;
  uint32_t maxElements = limits.Codec.MaxElements;
  uint32_t maxDepth = limits.Codec.MaxDepth;
  uint16_t wsPort = kDefaultWebSocketPort;

  CLI::App app{"zembrolt-server: the Zembrolt room server (UDP ENet, and WebSocket for browsers)."};
  // The empty default name means no file is read unless --config is given.
  app.set_config("--config", "", "Read options from a TOML or INI file (keys are the long option names)");
  app.allow_config_extras(CLI::config_extras_mode::error);  // a misspelt key must not pass silently
  // The two helpers differ in what they accept: count takes whole numbers only, real also takes
  // fractions. Rates and bursts use real, sizes and counts use count.
  const auto count = [](uint64_t lo, uint64_t hi) { return NumberIn(double(lo), double(hi), true); };
  const auto real = [](double lo, double hi) { return NumberIn(lo, hi, false); };
  app.add_option("--bind", config.BindAddress, "IPv4 address to listen on")->capture_default_str();
  // Port 0 is allowed here, unlike in --public-address, where other nodes need a definite port to
  // send players to.
  app.add_option("--port", config.Port, "UDP game port (0 = any free port)")
      ->capture_default_str()
      ->check(count(0, 65535));
  app.add_option("--max-peers", config.MaxPeers, "Connections at once")->capture_default_str()->check(count(1, 4095));
  app.add_option("--name", config.ServerName, "Server name sent to clients")->capture_default_str();
  app.add_option("--admin-port", adminPort, "Loopback HTTP port for /healthz and /metrics (0 = off)")
      ->capture_default_str()
      ->check(count(0, 65535));
  app.add_option("--log-level", logLevel, "trace, debug, info, warn, error, critical or off")->capture_default_str();
  app.add_option("--send-tick-ms", config.SendTickMs,
                 "0: relay streams as they arrive; N: batch them and room-list changes every N ms")
      ->capture_default_str()
      ->check(count(0, 1000));
  app.add_option("--peer-timeout-ms", config.PeerTimeoutMs, "A silent peer counts as gone after this")
      ->capture_default_str()
      ->check(count(1000, 120000));
  app.add_option("--drain-timeout-ms", config.DrainTimeoutMs, "On SIGTERM/SIGINT, wait this long for clients")
      ->capture_default_str()
      ->check(count(0, 10000));
  // WebSocket listener (browsers, and games on networks that block UDP).
  app.add_option("--ws-port", wsPort, "TCP port for WebSocket players and --web-root (0 = off)")
      ->capture_default_str()
      ->check(count(0, 65535));
  app.add_option("--ws-allow-origin", config.WebSocketAllowedOrigins,
                 "Page origin allowed to connect, e.g. https://play.example.org (repeatable; * = any; "
                 "default: pages from this server's own host and port)");
  app.add_option("--ws-cert", config.WebSocketCertFile, "PEM certificate: the WebSocket port speaks wss")
      ->check(CLI::ExistingFile);
  app.add_option("--ws-key", config.WebSocketKeyFile, "PEM private key for --ws-cert")->check(CLI::ExistingFile);
  app.add_option("--web-root", config.WebRoot, "Serve this directory (the web build) over HTTP on the WebSocket port")
      ->check(CLI::ExistingDirectory);
  // Cluster: several nodes behind one room directory in Redis.
  std::string publicAddress, secretFile, directoryPasswordFile;
  app.add_option("--directory", config.Cluster.Directory,
                 "Join the cluster whose room directory is this Redis, redis://[USER@]HOST:PORT[/DB] (default: run "
                 "alone)");
  // Secrets are given as file names, not values, because a command line can be seen in the
  // system's process list.
  app.add_option("--directory-password-file", directoryPasswordFile,
                 "File holding the password the node gives Redis (AUTH); never put it in the address")
      ->check(CLI::ExistingFile);
  app.add_option("--public-address", publicAddress,
                 "HOST:PORT other nodes send players to (default: the bind address and game port)");
  app.add_option("--cluster-secret-file", secretFile,
                 "File holding the secret the cluster's nodes sign join tickets with (needed with --directory)")
      ->check(CLI::ExistingFile);
  app.add_option("--node-capacity", config.Cluster.Capacity,
                 "Players on this node before new rooms go to a less loaded node (0 = no limit)")
      ->capture_default_str()
      ->check(count(0, 1000000));
  app.add_option("--directory-prefix", config.Cluster.KeyPrefix, "Prefix of the cluster's keys and channel in Redis")
      ->capture_default_str();
  // Limits.
  app.add_option("--max-message-bytes", maxMessageBytes, "Largest packet a client may send")
      ->capture_default_str()
      ->check(count(256, 262144));
  app.add_option("--max-string-bytes", maxStringBytes, "Longest string in a value")
      ->capture_default_str()
      ->check(count(1, 262144));
  app.add_option("--max-elements", maxElements, "Entries in one array or table")
      ->capture_default_str()
      ->check(count(1, 65536));
  app.add_option("--max-depth", maxDepth, "Nesting depth of values")->capture_default_str()->check(count(1, 32));
  app.add_option("--max-nickname-bytes", limits.MaxNicknameBytes, "Longest nickname")
      ->capture_default_str()
      ->check(count(1, 1024));
  app.add_option("--max-property-keys", limits.MaxPropertyKeys, "Keys in a room's or player's properties")
      ->capture_default_str()
      ->check(count(1, 1024));
  app.add_option("--max-property-bytes", limits.MaxPropertyBytes, "Encoded size of a property table")
      ->capture_default_str()
      ->check(count(16, 262144));
  app.add_option("--max-rooms", limits.MaxRooms, "Rooms on this server at once")
      ->capture_default_str()
      ->check(count(1, 100000));
  app.add_option("--max-players-per-room", limits.MaxPlayersPerRoom, "Cap on a room's max players")
      ->capture_default_str()
      ->check(count(1, 255));
  app.add_option("--max-player-ttl", limits.MaxPlayerTtlSeconds,
                 "Cap in seconds on how long a room keeps a dropped player's place (0: never)")
      ->capture_default_str()
      ->check(count(0, 3600));
  app.add_option("--max-cached-instantiations", limits.MaxCachedInstantiationsPerActor,
                 "Live networked objects per player")
      ->capture_default_str()
      ->check(count(1, 999));
  // The upper bounds are written as shifts: 64u << 20 is 67108864 bytes (64 MiB) for one player,
  // and the room's 1u << 30 is 1073741824 bytes (1 GiB).
  app.add_option("--max-cached-bytes-per-player", limits.MaxCachedBytesPerActor,
                 "Encoded bytes of one player's live networked objects")
      ->capture_default_str()
      ->check(count(1024, 64u << 20));
  app.add_option("--max-cached-bytes-per-room", limits.MaxCachedBytesPerRoom,
                 "Encoded bytes of all live networked objects of a room")
      ->capture_default_str()
      ->check(count(1024, 1u << 30));
  // Limits of this kind come in pairs, a steady rate and a burst allowed at once. The rate may be
  // a fraction, 0.01 per minute being one creation in 100 minutes, while the burst starts at 1.
  app.add_option("--room-creates-per-minute", limits.RoomCreatesPerMinute, "Room creations per connection")
      ->capture_default_str()
      ->check(real(0.01, 10000));
  app.add_option("--room-create-burst", limits.RoomCreateBurst, "Room creations allowed at once")
      ->capture_default_str()
      ->check(real(1, 10000));
  app.add_option("--address-room-creates-per-minute", limits.AddressRoomCreatesPerMinute,
                 "Room creations per IP address, all its connections together")
      ->capture_default_str()
      ->check(real(0.01, 100000));
  app.add_option("--address-room-create-burst", limits.AddressRoomCreateBurst,
                 "Room creations an IP address may make at once")
      ->capture_default_str()
      ->check(real(1, 100000));
  app.add_option("--max-open-rooms-per-connection", limits.MaxOpenRoomsPerPeer,
                 "Rooms a connection created that may be open at once")
      ->capture_default_str()
      ->check(count(1, 1000));
  app.add_option("--max-open-rooms-per-address", limits.MaxOpenRoomsPerAddress,
                 "Rooms created from one IP address that may be open at once")
      ->capture_default_str()
      ->check(count(1, 100000));
  app.add_option("--max-connections-per-address", limits.MaxConnectionsPerAddress,
                 "Connections from one IP address at once")
      ->capture_default_str()
      ->check(count(1, 4095));
  app.add_option("--hello-timeout-ms", limits.HelloTimeoutMs, "Close a connection that has not said hello by then")
      ->capture_default_str()
      ->check(count(500, 60000));
  app.add_option("--password-guesses-per-second", limits.PasswordGuessesPerSecond, "Password attempts per IP address")
      ->capture_default_str()
      ->check(real(0.001, 100));
  app.add_option("--password-guess-burst", limits.PasswordGuessBurst,
                 "Password attempts an IP address may make at once")
      ->capture_default_str()
      ->check(real(1, 1000));
  app.add_option("--room-password-guesses-per-second", limits.RoomPasswordGuessesPerSecond,
                 "Password attempts on one room, all addresses together")
      ->capture_default_str()
      ->check(real(0.001, 1000));
  app.add_option("--room-password-guess-burst", limits.RoomPasswordGuessBurst, "Password attempts on one room at once")
      ->capture_default_str()
      ->check(real(1, 10000));
  app.add_option("--max-password-delay-ms", limits.MaxPasswordDelayMs,
                 "Cap of the wait that doubles with each wrong password from an address")
      ->capture_default_str()
      ->check(count(0, 600000));
  app.add_option("--messages-per-second", limits.MessagesPerSecond, "Packets per connection")
      ->capture_default_str()
      ->check(real(1, 100000));
  app.add_option("--message-burst", limits.MessageBurst, "Packets allowed at once")
      ->capture_default_str()
      ->check(real(1, 1000000));
  app.add_option("--bytes-per-second", limits.BytesPerSecond, "Bytes per connection")
      ->capture_default_str()
      ->check(real(256, 1e9));
  // This range only checks the value by itself; its relation to --max-message-bytes is tested
  // after the parse, when both are known.
  app.add_option("--byte-burst", limits.ByteBurst, "Bytes allowed at once")
      ->capture_default_str()
      ->check(real(256, 1e9));
  app.add_option("--chat-per-second", limits.ChatPerSecond, "Chat events per connection")
      ->capture_default_str()
      ->check(real(0.01, 1000));
  app.add_option("--chat-burst", limits.ChatBurst, "Chat events allowed at once")
      ->capture_default_str()
      ->check(real(1, 10000));
  app.add_option("--strike-limit", limits.StrikeLimit, "Strikes before a peer is disconnected")
      ->capture_default_str()
      ->check(real(1, 1e6));

  // Every refused value or unknown flag exits with 2, after one line that names the flag.
  if (const std::string path = ConfigPathOf(argc, argv); !path.empty()) {
    // Must come before the parse: CLI11 would take the first element of a broken list as the value
    // and raise no error.
    if (const std::string problem = CheckConfigShape(path); !problem.empty()) {
      Log(LogLevel::Error, problem);
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The help requests are themselves ParseErrors, so they have to be caught ahead of the general
    // handler, or --help would be logged as an error and exit with 2. app.exit prints the help
    // text and returns 0.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Also reached for a config file that cannot be read and for an unknown key in it, so those
    // exit with 2 like a bad flag.
    Log(LogLevel::Error, e.what());
    return 2;
  }
  // Each value can be in its own range and the pair still be useless: a burst of 1000 bytes with
  // packets of up to 2048 allowed would leave a 2048-byte packet with no way through, however long
  // the client waits.
  if (limits.ByteBurst < maxMessageBytes) {
    Log(LogLevel::Error, "--byte-burst: must be at least --max-message-bytes (" + std::to_string(maxMessageBytes) +
                             "), or no large packet could ever pass");
    return 2;
  }

  // The level is validated here and not by a CLI11 check, so SetLogLevel stays the one place that
  // decides which names exist. Messages logged above this line do not yet follow the chosen level.
  if (!SetLogLevel(logLevel)) {
    Log(LogLevel::Error, "unknown log level \"" + logLevel + "\"");
    return 2;
  }
  // The second half of the codec limits' round trip. It has to run before the Server is built from
  // config.
  limits.Codec.MaxMessageBytes = maxMessageBytes;
  limits.Codec.MaxStringBytes = maxStringBytes;
  limits.Codec.MaxElements = maxElements;
  limits.Codec.MaxDepth = maxDepth;
  // Port 0 switches the listener off, so the flag is derived from the port and the two cannot
  // disagree.
  config.WebSocket = wsPort != 0;
  config.WebSocketPort = wsPort;
  // Comparing the two empty() results is true when just one of the files is given. The second part
  // therefore needs to look only at the certificate: by then a key without one has already been
  // refused.
  if ((config.WebSocketCertFile.empty() != config.WebSocketKeyFile.empty()) ||
      (!config.WebSocket && (!config.WebRoot.empty() || !config.WebSocketCertFile.empty()))) {
    Log(LogLevel::Error, config.WebSocketCertFile.empty() != config.WebSocketKeyFile.empty()
                             ? "--ws-cert and --ws-key go together"
                             : "--web-root and --ws-cert need the WebSocket port (--ws-port)");
    return 2;
  }

  // A secret's file, trailing whitespace dropped; false (logged) when unreadable.
  auto readSecret = [](const std::string& flag, const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    // Reads the raw bytes of the whole file. The trimming that follows keeps the newline an editor
    // adds at the end from becoming part of the secret, which would make nodes with otherwise
    // equal files disagree; whitespace at the start or inside is kept.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    // A file that cannot be opened sets the fail bit without the end-of-file bit, which is the
    // case caught here. An empty file is not an error at this point; the callers judge the
    // content.
    if (!in.good() && !in.eof()) {
      Log(LogLevel::Error, flag + ": cannot read " + path);
      return false;
    }
    return true;
  };
  // Any one of the cluster flags enters this block, so that a flag given without --directory is
  // refused instead of being silently ignored on a server that runs alone.
  if (!config.Cluster.Directory.empty() || !publicAddress.empty() || !secretFile.empty() ||
      !directoryPasswordFile.empty()) {
    if (config.Cluster.Directory.empty()) {
      Log(LogLevel::Error,
          "--public-address, --cluster-secret-file and --directory-password-file belong to a cluster node "
          "(--directory)");
      return 2;
    }
    DirectoryAddress address;
    // Called for its verdict: a malformed URL is refused here with the flag's name. The config
    // keeps the URL as text, and the parsed address is not passed on.
    if (std::string problem; !ParseDirectoryUrl(config.Cluster.Directory, address, problem)) {
      Log(LogLevel::Error, "--directory: " + problem);
      return 2;
    }
    if (!publicAddress.empty()) {
      // Splits at the last colon: "play.example.org:45700" gives the host before it and "45700"
      // after it. With no colon the port text is empty, which the test below refuses.
      const auto colon = publicAddress.rfind(':');
      const std::string port = colon == std::string::npos ? "" : publicAddress.substr(colon + 1);
      char* end = nullptr;
      const long value = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
      // The order matters. end is still null when the port text is empty, so port.empty() must be
      // tested before *end is read. A colon at position 0 means an empty host, and "45700x" fails
      // because the conversion stops at the "x".
      if (colon == 0 || port.empty() || *end != '\0' || value < 1 || value > 65535) {
        Log(LogLevel::Error, "--public-address: must be HOST:PORT (got \"" + publicAddress + "\")");
        return 2;
      }
      config.Cluster.PublicHost = publicAddress.substr(0, colon);
      // The range test above guarantees 1 to 65535, so the narrowing cannot change the value.
      config.Cluster.PublicPort = uint16_t(value);
    }
    if (secretFile.empty()) {
      Log(LogLevel::Error, "--directory needs --cluster-secret-file: the nodes sign join tickets with it");
      return 2;
    }
    std::string secret;
    if (!readSecret("--cluster-secret-file", secretFile, secret)) return 2;
    // Measured after trailing whitespace is dropped, so padding at the end of the file does not
    // count towards the 16 bytes.
    if (secret.size() < 16) {
      Log(LogLevel::Error, "--cluster-secret-file: the secret must be at least 16 bytes (" + secretFile + ")");
      return 2;
    }
    config.Cluster.Secret = std::move(secret);
    // The password is optional, but once a file is named it must hold something: an empty one is
    // refused here and not treated as "no password".
    if (!directoryPasswordFile.empty()) {
      if (!readSecret("--directory-password-file", directoryPasswordFile, config.Cluster.DirectoryPassword)) return 2;
      if (config.Cluster.DirectoryPassword.empty()) {
        Log(LogLevel::Error, "--directory-password-file: the file is empty (" + directoryPasswordFile + ")");
        return 2;
      }
    }
  }

  // Installed before the server starts, so a stop request during start-up is remembered: the
  // serving loop is then skipped and the drain runs at once. Before this line the signals have
  // their default effect and simply end the process.
  InstallSignalHandlers();
  // Declared before admin on purpose. The admin handler captures the server by reference, and
  // locals are destroyed in reverse order, so the server outlasts the handler.
  Server server(config);
  if (!server.Start()) return 1;  // Start() logged why

  AdminHttp admin;
  if (adminPort != 0) {
    const bool started = admin.Start(adminPort, [&](const std::string& path) {
      AdminResponse r;
      // The health answer turns to 503 as soon as draining starts, so a load balancer that polls
      // it can stop sending new players while the process is still up. This works because the
      // drain loop below keeps serving the admin port.
      if (path == "/healthz") {
        r.Status = server.ShuttingDown() ? 503 : 200;
        r.Body = server.ShuttingDown() ? "draining\n" : "ok\n";
      } else if (path == "/metrics") {
        // The content type of the Prometheus text format, which tells a scraper how to read the
        // body.
        r.ContentType = "text/plain; version=0.0.4; charset=utf-8";
        r.Body = server.MetricsText();
      } else {
        r.Status = 404;
        r.Body = "not found\n";
      }
      return r;
    });
    if (!started) {
      // An admin port that was asked for but cannot be opened ends the process, although the game
      // server is already running; only --admin-port 0 runs without the endpoint.
      Log(LogLevel::Error, admin.Error());
      return 1;
    }
    Log(LogLevel::Info, "admin endpoint on http://127.0.0.1:" + std::to_string(admin.Port()) + " (/healthz, /metrics)");
  }

  // One wait covers the game socket and the admin connections; the stop
  // signal interrupts it, and the bound covers a signal that lands just
  // before the wait starts (and the admin connections' time-outs).
  std::vector<pollfd> adminFds;
  uint64_t lastAdminPollMs = 0;
  auto serviceOnce = [&](uint32_t maxWaitMs) {
    // The list is refreshed before every wait, because admin connections can come and go between
    // rounds.
    admin.WaitFds(adminFds);
    server.Service(maxWaitMs, adminFds);
    const uint64_t now = MonotonicMs();
    // server.Service waits on these descriptors along with its own and leaves the results in
    // revents, so this must be read after it returns.
    const bool ready = std::any_of(adminFds.begin(), adminFds.end(), [](const pollfd& f) { return f.revents != 0; });
    // Polls at once when an admin socket has something to do, and otherwise at most every 250 ms,
    // so that quiet connections can still time out. With busy game traffic and rounds 5 ms apart,
    // that is about one admin poll in 50 rounds.
    if (ready || now - lastAdminPollMs >= 250) {
      admin.Poll();
      lastAdminPollMs = now;
    }
  };
  while (!g_stop.load()) serviceOnce(250);
  Log(LogLevel::Info, "stop requested: draining");
  // Only starts the shutdown. The server still needs Service calls to say goodbye to its clients,
  // which the loop below gives it until Running() turns false.
  server.BeginShutdown();
  // Waits are cut to 10 ms so that the end of the drain is noticed quickly. The round limit is a
  // last resort against a server that does not stop: 100000 rounds of at most 10 ms of waiting
  // come to about 1000 seconds, far above the 10-second cap on --drain-timeout-ms.
  for (int i = 0; server.Running() && i < 100000; ++i) serviceOnce(10);
  // Stopped last, so /healthz and /metrics go on answering through the whole drain.
  admin.Stop();
  return 0;
}
