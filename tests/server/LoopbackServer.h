#pragma once
// The settings of an in-process room server for a test: loopback only, a
// port the system picks, and a short drain so tearing the test down is quick.

#include "server/Server.h"

namespace zb::test {

inline server::ServerConfig LoopbackServerConfig() {
  server::ServerConfig cfg;
  cfg.BindAddress = "127.0.0.1";
  cfg.Port = 0;
  cfg.DrainTimeoutMs = 50;
  return cfg;
}

}  // namespace zb::test
