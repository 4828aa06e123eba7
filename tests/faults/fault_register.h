// The sample register with faults injected, for the fault-matrix tests, and
// the pieces the engine and command-line halves share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/server_process.h"

namespace qv::test {

inline constexpr const char* kFaultServerScript = "tests/support/https_test_server.py";

// `rules` is the JSON list https_test_server.py --register takes, e.g.
// R"([{"match": "13", "fault": "status:503"}])".
class FaultRegister {
 public:
  explicit FaultRegister(const std::string& rules) : folder_(MakeTempDir("qv-faults-")) {
    const std::filesystem::path file = folder_ / "faults.json";
    std::ofstream(file) << rules;
    server_ = std::make_unique<ServerProcess>(
        kFaultServerScript, std::vector<std::string>{"--register", file.string()});
  }
  ~FaultRegister() {
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FaultRegister(const FaultRegister&) = delete;
  FaultRegister& operator=(const FaultRegister&) = delete;

  const ServerProcess& Server() const { return *server_; }
  std::string Origin() const { return server_->Origin(); }
  std::string CaFile() const { return server_->CaFile().string(); }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<ServerProcess> server_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::test
