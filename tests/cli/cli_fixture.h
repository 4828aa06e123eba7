// quorvane-cli run in-process over the fake register: a folder of its own
// for the settings and the output, the messages caught, no pauses.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "cli/cli_run.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qv::cli::test_support {

class InProcessCli : public ::testing::Test {
 protected:
  explicit InProcessCli(std::string folderPrefix) : folderPrefix_(std::move(folderPrefix)) {}

  void SetUp() override {
    dir_ = test::MakeTempDir(folderPrefix_);
    env_.settingsFile = dir_ / "qvn.ini";
    env_.makeTransport = [this](const TransportSettings&) {
      return std::make_unique<test::BorrowedTransport>(http_);
    };
    env_.pause = [](std::chrono::milliseconds) {};
    env_.out = &out_;
    env_.err = &err_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  test::FakeTransport http_;
  CliEnvironment env_;
  std::ostringstream out_, err_;

 private:
  std::string folderPrefix_;
};

}  // namespace qv::cli::test_support
