// Starts one of the project's Python HTTPS servers for a test and stops it at
// the end. Protocol of the servers: `python3 SCRIPT --state-dir DIR ...`
// makes DIR/cert.pem and DIR/key.pem (self-signed for 127.0.0.1), listens on a
// free port of 127.0.0.1, appends every request it gets to DIR/requests.log,
// and prints one line "READY <port>" on stdout once it listens.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/request_log.h"
#include "support/temp_dir.h"

namespace qv::test {

class ServerProcess {
 public:
  // `script` relative to the source tree, e.g. "tests/support/https_test_server.py".
  // Throws std::runtime_error when the server does not report READY in time.
  explicit ServerProcess(const std::string& script, std::vector<std::string> args = {});
  ~ServerProcess();  // SIGTERM, waits, removes the state dir
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port_; }
  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& StateDir() const { return stateDir_; }
  std::filesystem::path CaFile() const { return stateDir_ / "cert.pem"; }
  // The raw requests received so far (the requests.log bytes).
  std::string RequestLog() const;
  // The requests.log split into one raw request each (request line, headers, blank line, body).
  std::vector<std::string> Requests() const;

 private:
  std::filesystem::path stateDir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qv::test
