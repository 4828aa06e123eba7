#include "platform/console.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/windows/wide_text.h"

namespace qv {

namespace {

std::atomic<bool>* stopFlag = nullptr;
std::atomic<int> stopRequests{0};

// Runs on a thread of its own that the system starts for the event. The first
// Ctrl-C or Ctrl-Break requests the stop; a later one falls through to the
// default handler, which ends the program at once.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (stopRequests.fetch_add(1) > 0) return FALSE;
  stopFlag->store(true);
  return TRUE;
}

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

void InstallStopHandlers(std::atomic<bool>& stopRequested) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  stopFlag = &stopRequested;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace qv
