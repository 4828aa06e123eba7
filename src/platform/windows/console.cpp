#include "platform/console.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>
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

namespace {

// The length of the longest prefix of `text` that does not end inside a
// UTF-8 sequence; the rest waits for the bytes that complete it.
std::size_t WholeUtf8Prefix(std::string_view text) {
  const std::size_t size = text.size();
  // A sequence is at most 4 bytes: look back at most 3 for its lead byte.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

// UTF-8 text written to a console as UTF-16. Whole sequences are written at
// each flush; a sequence cut by a flush waits for its rest.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { Write(); }
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return Write() ? 0 : traits_type::eof();
    pending_.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    return count;
  }
  int sync() override { return Write() ? 0 : -1; }

 private:
  bool Write() {
    const std::size_t whole = WholeUtf8Prefix(pending_);
    const std::wstring wide = win::Widen(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    const wchar_t* at = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      // Old consoles refuse very long writes.
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      DWORD written = 0;
      if (!::WriteConsoleW(console_, at, chunk, &written, nullptr) || written == 0) return false;
      at += written;
      left -= written;
    }
    return true;
  }

  HANDLE console_;
  std::string pending_;
};

HANDLE ConsoleOf(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)
             ? handle
             : nullptr;
}

}  // namespace

// Each stream on a console writes through a ConsoleBuffer of its own; its
// previous buffer comes back at the end.
struct ConsoleStreams::State {
  struct Redirect {
    std::ostream& stream;
    std::unique_ptr<ConsoleBuffer> buffer;
    std::streambuf* previous;
  };
  std::vector<Redirect> redirects;

  void WriteToConsole(std::ostream& stream, HANDLE console) {
    if (console == nullptr) return;
    stream.flush();
    auto buffer = std::make_unique<ConsoleBuffer>(console);
    std::streambuf* previous = stream.rdbuf(buffer.get());
    redirects.push_back({stream, std::move(buffer), previous});
  }
};

// The progress line is redrawn with a carriage return and spaces: Windows 7
// and 8 consoles do not know escape sequences, and turning them on would be a
// console mode to give back on every way out.
ConsoleStreams::ConsoleStreams() : state_(std::make_unique<State>()) {
  const HANDLE out = ConsoleOf(STD_OUTPUT_HANDLE);
  const HANDLE err = ConsoleOf(STD_ERROR_HANDLE);
  state_->WriteToConsole(std::cout, out);
  state_->WriteToConsole(std::cerr, err);
  stderrRedraw_ = err != nullptr ? LineRedraw::CarriageReturn : LineRedraw::None;
}

ConsoleStreams::~ConsoleStreams() {
  for (auto it = state_->redirects.rbegin(); it != state_->redirects.rend(); ++it) {
    it->stream.flush();
    it->stream.rdbuf(it->previous);
  }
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
