// quorvane-cli: a headless retrieval over the same engine as the window.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/cli_run.h"
#include "common/program_folder.h"

namespace {

qv::JobFlags jobFlags;

extern "C" void RequestStop(int) {
  // A lock-free atomic store is safe in a signal handler. The handler resets
  // itself (SA_RESETHAND): a second signal ends the program at once.
  jobFlags.stopRequested.store(true);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  qv::InitializeHttp();
  InstallStopHandlers();

  qv::cli::CliEnvironment env;
  env.programFolder = qv::ProgramFolder();
  env.makeTransport = [](const qv::TransportSettings& settings) {
    return std::make_unique<qv::CurlTransport>(settings);
  };
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errIsTerminal = ::isatty(STDERR_FILENO) != 0;
  env.flags = &jobFlags;
  return qv::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc), env);
}
