// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one
// thread of their own with sigtimedwait, so the stop and the clean-up run as
// ordinary code, not in a signal handler.
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// A terminal takes UTF-8 and the erase sequence as they are.
struct ConsoleStreams::State {};

ConsoleStreams::ConsoleStreams()
    : stderrRedraw_(::isatty(STDERR_FILENO) != 0 ? LineRedraw::EraseSequence : LineRedraw::None) {}

ConsoleStreams::~ConsoleStreams() = default;

struct StopHandlers::State {
  std::atomic<bool>& stopRequested;
  const int abruptExitCode;
  std::atomic<bool> done{false};
  std::mutex mutex;
  std::filesystem::path folder;  // guarded by mutex
  sigset_t requests{};
  std::thread waiter;

  State(std::atomic<bool>& stop, int exitCode) : stopRequested(stop), abruptExitCode(exitCode) {}

  void Wait() {
    int received = 0;
    const timespec tick{0, 100'000'000};
    while (!done.load()) {
      if (::sigtimedwait(&requests, nullptr, &tick) < 0) continue;
      if (++received == 1) {
        stopRequested.store(true);
        continue;
      }
      {
        std::lock_guard lock(mutex);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
      }
      ::_exit(abruptExitCode);
    }
  }
};

StopHandlers::StopHandlers(std::atomic<bool>& stopRequested, int abruptExitCode)
    : state_(std::make_unique<State>(stopRequested, abruptExitCode)) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&state_->requests);
  sigaddset(&state_->requests, SIGINT);
  sigaddset(&state_->requests, SIGTERM);
  sigaddset(&state_->requests, SIGHUP);
  // Threads started from now on inherit the mask.
  ::pthread_sigmask(SIG_BLOCK, &state_->requests, nullptr);
  state_->waiter = std::thread([state = state_.get()] { state->Wait(); });
}

StopHandlers::~StopHandlers() {
  state_->done.store(true);
  state_->waiter.join();
}

void StopHandlers::RemoveOnAbruptEnd(const std::filesystem::path& folder) {
  std::lock_guard lock(state_->mutex);
  state_->folder = folder;
}

}  // namespace qv
