// zembrolt-server: the room server for dedicated hosting (docs/server.md).
// The game embeds the same library for local play.

#include "server/AdminHttp.h"
#include "server/Server.h"
#include "server/ServerLog.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <string>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) { g_stop.store(true); }

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN); // the admin port writes to sockets that may close under it
}

} // namespace

int main(int argc, char** argv) {
    using namespace zb::server;
    ServerConfig config;
    ServerLimits& limits = config.Limits;
    std::string logLevel = "info";
    uint16_t adminPort = kDefaultAdminPort;
    uint32_t maxMessageBytes = limits.Codec.MaxMessageBytes;
    uint32_t maxStringBytes = limits.Codec.MaxStringBytes;
    uint32_t maxElements = limits.Codec.MaxElements;
    uint32_t maxDepth = limits.Codec.MaxDepth;
    uint16_t wsPort = kDefaultWebSocketPort;

    CLI::App app{"zembrolt-server: the Zembrolt room server (UDP ENet, and WebSocket for browsers)."};
    app.set_config("--config", "", "Read options from a TOML or INI file (keys are the long option names)");
    app.allow_config_extras(CLI::config_extras_mode::error); // a misspelt key must not pass silently
    app.add_option("--bind", config.BindAddress, "IPv4 address to listen on")->capture_default_str();
    app.add_option("--port", config.Port, "UDP game port (0 = any free port)")->capture_default_str();
    app.add_option("--max-peers", config.MaxPeers, "Connections at once")->capture_default_str()->check(CLI::Range(1u, 4095u));
    app.add_option("--name", config.ServerName, "Server name sent to clients")->capture_default_str();
    app.add_option("--admin-port", adminPort, "Loopback HTTP port for /healthz and /metrics (0 = off)")
        ->capture_default_str();
    app.add_option("--log-level", logLevel, "trace, debug, info, warn, error, critical or off")
        ->capture_default_str();
    app.add_option("--send-tick-ms", config.SendTickMs, "Milliseconds between stream relays")
        ->capture_default_str()->check(CLI::Range(1u, 1000u));
    app.add_option("--peer-timeout-ms", config.PeerTimeoutMs, "A silent peer counts as gone after this")
        ->capture_default_str()->check(CLI::Range(1000u, 120000u));
    app.add_option("--drain-timeout-ms", config.DrainTimeoutMs, "On SIGTERM/SIGINT, wait this long for clients")
        ->capture_default_str()->check(CLI::Range(0u, 10000u));
    // WebSocket listener (browsers, and games on networks that block UDP).
    app.add_option("--ws-port", wsPort, "TCP port for WebSocket players and --web-root (0 = off)")->capture_default_str();
    app.add_option("--ws-allow-origin", config.WebSocketAllowedOrigins,
                   "Page origin allowed to connect, e.g. https://play.example.org (repeatable; * = any; "
                   "default: pages from this server's own host and port)");
    app.add_option("--ws-cert", config.WebSocketCertFile, "PEM certificate: the WebSocket port speaks wss")
        ->check(CLI::ExistingFile);
    app.add_option("--ws-key", config.WebSocketKeyFile, "PEM private key for --ws-cert")->check(CLI::ExistingFile);
    app.add_option("--web-root", config.WebRoot, "Serve this directory (the web build) over HTTP on the WebSocket port")
        ->check(CLI::ExistingDirectory);
    // Limits.
    app.add_option("--max-message-bytes", maxMessageBytes, "Largest packet a client may send")
        ->capture_default_str()->check(CLI::Range(256u, 262144u));
    app.add_option("--max-string-bytes", maxStringBytes, "Longest string in a value")->capture_default_str();
    app.add_option("--max-elements", maxElements, "Entries in one array or table")->capture_default_str();
    app.add_option("--max-depth", maxDepth, "Nesting depth of values")->capture_default_str()->check(CLI::Range(1u, 32u));
    app.add_option("--max-nickname-bytes", limits.MaxNicknameBytes, "Longest nickname")->capture_default_str();
    app.add_option("--max-property-keys", limits.MaxPropertyKeys, "Keys in a room's or player's properties")
        ->capture_default_str();
    app.add_option("--max-property-bytes", limits.MaxPropertyBytes, "Encoded size of a property table")
        ->capture_default_str();
    app.add_option("--max-rooms", limits.MaxRooms, "Rooms on this server at once")->capture_default_str();
    app.add_option("--max-players-per-room", limits.MaxPlayersPerRoom, "Cap on a room's max players")
        ->capture_default_str()->check(CLI::Range(1u, 255u));
    app.add_option("--max-cached-instantiations", limits.MaxCachedInstantiationsPerActor,
                   "Live networked objects per player")->capture_default_str();
    app.add_option("--room-creates-per-minute", limits.RoomCreatesPerMinute, "Room creations per connection")
        ->capture_default_str();
    app.add_option("--room-create-burst", limits.RoomCreateBurst, "Room creations allowed at once")
        ->capture_default_str();
    app.add_option("--messages-per-second", limits.MessagesPerSecond, "Packets per connection")
        ->capture_default_str();
    app.add_option("--message-burst", limits.MessageBurst, "Packets allowed at once")->capture_default_str();
    app.add_option("--bytes-per-second", limits.BytesPerSecond, "Bytes per connection")->capture_default_str();
    app.add_option("--byte-burst", limits.ByteBurst, "Bytes allowed at once")->capture_default_str();
    app.add_option("--chat-per-second", limits.ChatPerSecond, "Chat events per connection")->capture_default_str();
    app.add_option("--chat-burst", limits.ChatBurst, "Chat events allowed at once")->capture_default_str();
    app.add_option("--strike-limit", limits.StrikeLimit, "Strikes before a peer is disconnected")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    if (!SetLogLevel(logLevel)) {
        Log(LogLevel::Error, "unknown log level \"" + logLevel + "\"");
        return 2;
    }
    limits.Codec.MaxMessageBytes = maxMessageBytes;
    limits.Codec.MaxStringBytes = maxStringBytes;
    limits.Codec.MaxElements = maxElements;
    limits.Codec.MaxDepth = maxDepth;
    config.WebSocket = wsPort != 0;
    config.WebSocketPort = wsPort;
    if ((config.WebSocketCertFile.empty() != config.WebSocketKeyFile.empty()) ||
        (!config.WebSocket && (!config.WebRoot.empty() || !config.WebSocketCertFile.empty()))) {
        Log(LogLevel::Error, config.WebSocket ? "--ws-cert and --ws-key go together"
                                              : "--web-root and --ws-cert need the WebSocket port (--ws-port)");
        return 2;
    }

    InstallSignalHandlers();
    Server server(config);
    if (!server.Start()) return 1; // Start() logged why

    AdminHttp admin;
    if (adminPort != 0) {
        const bool started = admin.Start(adminPort, [&](const std::string& path) {
            AdminResponse r;
            if (path == "/healthz") {
                r.Status = server.ShuttingDown() ? 503 : 200;
                r.Body = server.ShuttingDown() ? "draining\n" : "ok\n";
            } else if (path == "/metrics") {
                r.ContentType = "text/plain; version=0.0.4; charset=utf-8";
                r.Body = server.MetricsText();
            } else {
                r.Status = 404;
                r.Body = "not found\n";
            }
            return r;
        });
        if (!started) {
            Log(LogLevel::Error, admin.Error());
            return 1;
        }
        Log(LogLevel::Info, "admin endpoint on http://127.0.0.1:" + std::to_string(admin.Port()) +
                                " (/healthz, /metrics)");
    }

    // Short waits keep the admin port and the signal flag responsive.
    while (!g_stop.load()) {
        server.Service(5);
        admin.Poll();
    }
    Log(LogLevel::Info, "stop requested: draining");
    server.BeginShutdown();
    for (int i = 0; server.Running() && i < 100000; ++i) {
        server.Service(10);
        admin.Poll();
    }
    admin.Stop();
    return 0;
}
