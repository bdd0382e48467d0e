// zembrolt-server refuses settings that make no sense at start, from the
// command line and from its config file, naming the flag and its range.

#include "E2eProcesses.h"

#include <gtest/gtest.h>

using namespace zb::e2e;

namespace {

struct Outcome {
  int exitCode;
  std::string output;
};

Outcome RunServer(std::vector<std::string> args, const std::string& configText = "") {
  const fs::path dir = fs::temp_directory_path() / ("zb_server_config_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<std::string> argv{ZEMBROLT_SERVER_BIN, "--port", "0", "--admin-port", "0"};
  if (!configText.empty()) {
    std::ofstream(dir / "server.toml") << configText;
    argv.push_back("--config");
    argv.push_back((dir / "server.toml").string());
  }
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path log = dir / "out.log";
  const pid_t pid = Spawn(argv, log);
  // A server that accepted its settings keeps running: stop it after a moment.
  int code = WaitFor(pid, 3.0);
  Outcome o{code, ReadText(log)};
  fs::remove_all(dir);
  return o;
}

}  // namespace

TEST(ServerConfig, NonsenseValuesAreRefusedWithTheFlagAndItsRange) {
  struct Case {
    const char* file;  // config file text, or empty
    std::vector<std::string> flags;
    const char* expected;
    const char* hidden = nullptr;  // must not be printed
  } cases[] = {
      {"messages-per-second = -5\n", {}, "--messages-per-second: must be a number from 1 to 100000"},
      {"messages-per-second = nan\n", {}, "--messages-per-second: must be a number from 1 to 100000"},
      {"chat-per-second = inf\n", {}, "--chat-per-second: must be a number from"},
      {"max-rooms = 0\n", {}, "--max-rooms: must be a whole number from 1 to 100000"},
      {"max-string-bytes = 0\n", {}, "--max-string-bytes: must be a whole number from 1 to"},
      {"max-property-bytes = 0\n", {}, "--max-property-bytes: must be a whole number from 16 to"},
      {"# comment\nmax-rooms = [1,\n", {}, "--max-rooms: expects one value, not a list"},
      {"max-rooms = [5, 6]\n", {}, "--max-rooms: expects one value, not a list"},
      {"", {"--max-peers", "-3"}, "--max-peers: must be a whole number from 1 to 4095"},
      {"", {"--max-cached-bytes-per-room", "1.5"}, "--max-cached-bytes-per-room: must be a whole number"},
      {"", {"--byte-burst", "1000"}, "--byte-burst: must be at least --max-message-bytes"},
      {"ws-port = 70000\n", {}, "--ws-port: must be a whole number from 0 to 65535"},
      {"ws-port = 0\nweb-root = \"/\"\n", {}, "need the WebSocket port (--ws-port)"},
      {"", {"--ws-port", "0", "--ws-cert", "/dev/null", "--ws-key", "/dev/null"}, "need the WebSocket port"},
      {"", {"--ws-port", "0", "--ws-cert", "/dev/null"}, "--ws-cert and --ws-key go together"},
      // Cluster nodes: a directory needs the shared secret, and the address must be usable.
      {"directory = \"redis://127.0.0.1:6379\"\n", {"--ws-port", "0"}, "--directory needs --cluster-secret-file"},
      {"", {"--ws-port", "0", "--public-address", "127.0.0.1:5"}, "belong to a cluster node (--directory)"},
      {"",
       {"--ws-port", "0", "--directory", "http://cache:6379", "--cluster-secret-file", "/dev/null"},
       "--directory: the directory must be a redis://"},
      {"",
       {"--ws-port", "0", "--directory", "redis://cache", "--public-address", "nohost", "--cluster-secret-file",
        "/dev/null"},
       "--public-address: must be HOST:PORT"},
      {"",
       {"--ws-port", "0", "--directory", "redis://cache", "--cluster-secret-file", "/dev/null"},
       "the secret must be at least 16 bytes"},
      // The Redis password comes from a file only; TLS to Redis is refused with the reason.
      {"",
       {"--ws-port", "0", "--directory", "redis://cat:hunter2secret@cache:6379", "--cluster-secret-file",
        ZEMBROLT_SOURCE_DIR "/README.md"},
       "must not hold the Redis password; put it in --directory-password-file",
       "hunter2secret"},
      {"",
       {"--ws-port", "0", "--directory", "rediss://cache:6380", "--cluster-secret-file",
        ZEMBROLT_SOURCE_DIR "/README.md"},
       "TLS to Redis (rediss://) is not supported"},
      {"", {"--ws-port", "0", "--directory-password-file", "/dev/null"}, "belong to a cluster node (--directory)"},
      {"",
       {"--ws-port", "0", "--directory", "redis://cache", "--cluster-secret-file", ZEMBROLT_SOURCE_DIR "/README.md",
        "--directory-password-file", "/dev/null"},
       "--directory-password-file: the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.flags.empty() ? "" : c.flags[0]));
    const Outcome o = RunServer(c.flags, c.file);
    EXPECT_EQ(o.exitCode, 2) << o.output;
    EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("listening"), std::string::npos) << "refused before binding";
    if (c.hidden) {
      EXPECT_EQ(o.output.find(c.hidden), std::string::npos) << o.output;
    }
  }
}
