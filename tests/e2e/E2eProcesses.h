#pragma once
// What the end-to-end tests need to run the real binaries: child processes
// with their output in a file, bounded waits, a free loopback port, and the
// game's JSON-lines dump read back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zb::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

/// Starts `args[0]` with `args`, stdout and stderr into `log`; `env`
/// ("NAME=value" each) is added to the child's environment.
inline pid_t Spawn(const std::vector<std::string>& args, const fs::path& log,
                   const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = freopen(log.c_str(), "w", stdout);
    (void)f;
    dup2(fileno(stdout), fileno(stderr));
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

/// The exit code, -1 for a signal, -2 when it had to be killed after `seconds`.
inline int WaitFor(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

/// Every line of `p` that parses as JSON (a line being written is skipped).
inline std::vector<json> ReadLines(const fs::path& p) {
  std::vector<json> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    auto j = json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// A UDP (or TCP) port on loopback that was free a moment ago; the server binds it next.
inline uint16_t FreeUdpPort(int type = SOCK_DGRAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) close(fd);
  return port ? port : static_cast<uint16_t>(46000 + (getpid() % 2000));
}
inline uint16_t FreeTcpPort() { return FreeUdpPort(SOCK_STREAM); }

/// The last line of `type` ("start", "state", "end", "log"), or null.
inline const json* Last(const std::vector<json>& lines, const std::string& type) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->value("type", "") == type) return &*it;
  return nullptr;
}

struct RunResult {
  int exitCode = -1;
  std::vector<json> lines;  ///< parsed JSON lines of stdout
  std::string text;         ///< everything printed (stdout and stderr)
};

inline const json* Last(const RunResult& r, const std::string& type) { return Last(r.lines, type); }

/// Runs the game to its end: `env` goes before it on the command line
/// ("VAR=value ...", may be empty), `args` after it.
inline RunResult RunGameWith(const std::string& env, const std::string& args) {
  RunResult r;
  std::string cmd = env + " " + std::string(ZEMBROLT_GAME_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::string line;
  while (fgets(buf, sizeof buf, p)) {
    r.text += buf;
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      auto j = json::parse(line, nullptr, false);
      if (!j.is_discarded()) r.lines.push_back(j);
      line.clear();
    }
  }
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline RunResult RunGame(const std::string& args) { return RunGameWith("", args); }

}  // namespace zb::e2e
