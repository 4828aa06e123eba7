#include "platform/console.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <mutex>
#include <system_error>

#include "platform/windows/wide_text.h"

namespace qv {

namespace {

// The live StopHandlers' state, for the control handler, which the system
// calls on a thread of its own.
std::atomic<void*> activeHandlers{nullptr};

struct LocalFreer {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

// The C runtime's argv is in the ANSI code page, which cannot hold every
// name; the arguments are read again as UTF-16 from the system.
std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> arguments(::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> utf8;
  if (!arguments) return utf8;
  for (int i = 1; i < count; ++i) utf8.push_back(win::Narrow(arguments.get()[i]));
  return utf8;
}

void PrepareConsoleOutput() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  ::SetConsoleOutputCP(CP_UTF8);
  // The progress line redraws itself with an ANSI erase sequence.
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode)) {
    ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

struct StopHandlers::State {
  std::atomic<bool>& stopRequested;
  const int abruptExitCode;
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::filesystem::path folder;  // guarded by mutex

  State(std::atomic<bool>& stop, int exitCode) : stopRequested(stop), abruptExitCode(exitCode) {}

  // Ctrl-C, Ctrl-Break and the closing of the console window: the first asks
  // the job to stop, a second ends the program at once.
  static BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
      return FALSE;
    }
    auto* state = static_cast<State*>(activeHandlers.load());
    if (state == nullptr) return FALSE;
    if (state->requests.fetch_add(1) == 0) {
      state->stopRequested.store(true);
      return TRUE;
    }
    {
      std::lock_guard lock(state->mutex);
      std::error_code ignored;
      if (!state->folder.empty()) std::filesystem::remove_all(state->folder, ignored);
    }
    ::ExitProcess(static_cast<UINT>(state->abruptExitCode));
  }
};

StopHandlers::StopHandlers(std::atomic<bool>& stopRequested, int abruptExitCode)
    : state_(std::make_unique<State>(stopRequested, abruptExitCode)) {
  activeHandlers.store(state_.get());
  ::SetConsoleCtrlHandler(&State::OnControl, TRUE);
}

StopHandlers::~StopHandlers() {
  ::SetConsoleCtrlHandler(&State::OnControl, FALSE);
  activeHandlers.store(nullptr);
}

void StopHandlers::RemoveOnAbruptEnd(const std::filesystem::path& folder) {
  std::lock_guard lock(state_->mutex);
  state_->folder = folder;
}

}  // namespace qv
