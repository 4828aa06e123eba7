// quorvane-cli's whole run, apart from process set-up, so that tests can run
// it in-process.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/console_progress.h"
#include "job/retrieval_job.h"
#include "job/run_finish.h"  // PartFileOf: the file a run writes into
#include "platform/https/transport.h"

namespace qv::cli {

struct CliEnvironment {
  std::filesystem::path settingsFile;  // the qvn.ini in use
  std::function<std::unique_ptr<HttpTransport>(const TransportSettings&)> makeTransport;
  Pause pause = SleepPause;
  std::ostream* out = nullptr;              // --help, --version
  std::ostream* err = nullptr;              // progress and messages
  LineRedraw errRedraw = LineRedraw::None;  // a terminal: one updating progress line, no log
  JobFlags* flags = nullptr;                // the caller's, so that a signal can request the stop
  Language language = Language::English;    // of the messages
  // Told the private temporary folder once it is made, and an empty path just
  // before it is removed, so that an abrupt end can still remove it.
  std::function<void(const std::filesystem::path&)> tempFolderChanged;
  // What the estimate of the time left reads, and the time a log line shows.
  SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
  std::function<std::string()> timestamp = LocalTimestamp;
};

// Runs one command line; returns the exit code.
int RunCli(const std::vector<std::string>& args, CliEnvironment& env);

}  // namespace qv::cli
