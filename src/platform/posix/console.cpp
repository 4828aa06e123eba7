#include "platform/console.h"

#include <unistd.h>

#include <csignal>

namespace qv {

namespace {

std::atomic<bool>* stopFlag = nullptr;

extern "C" void RequestStop(int) {
  // A lock-free atomic store is safe in a signal handler. The handler resets
  // itself (SA_RESETHAND): a second signal ends the program at once.
  stopFlag->store(true);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareConsoleOutput() {}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) != 0;
}

void InstallStopHandlers(std::atomic<bool>& stopRequested) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  stopFlag = &stopRequested;
  struct sigaction action {};
  action.sa_handler = RequestStop;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace qv
