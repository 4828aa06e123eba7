// What a console program needs from the system: its arguments as UTF-8,
// UTF-8 output that a console shows correctly, how a line redraws itself on
// the error stream, and stop requests from the user (Ctrl-C and the like).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// How the error stream redraws a line in place (a progress line).
enum class LineRedraw {
  None,            // not a terminal: nothing is redrawn, lines are logged
  EraseSequence,   // "\r\x1b[K", then the line
  CarriageReturn,  // "\r", the line, then spaces over the rest of the old one
};

// std::cout and std::cerr for the program's life. On a Windows console their
// UTF-8 text is written as UTF-16 (WriteConsoleW), so no code page of the
// console is changed; pipes and files get the UTF-8 bytes as they are. No
// console mode is changed either, so nothing outlives the program, whether it
// ends normally or through Ctrl-C or Ctrl-Break. The streams' own buffers are
// put back when the object goes.
class ConsoleStreams {
 public:
  ConsoleStreams();
  ~ConsoleStreams();
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;

  LineRedraw StderrRedraw() const { return stderrRedraw_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  LineRedraw stderrRedraw_ = LineRedraw::None;
};

// Stop requests from outside (interrupt, termination, hang-up) while the
// object lives: the first sets `stopRequested`; a second ends the program at
// once with `abruptExitCode`, after removing the folder last given to
// RemoveOnAbruptEnd. A broken pipe on the console's streams and a file-size
// limit turn into ordinary write errors instead of ending the program.
// Construct it before any other thread starts.
class StopHandlers {
 public:
  StopHandlers(std::atomic<bool>& stopRequested, int abruptExitCode);
  ~StopHandlers();
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;

  // Empty: nothing to remove.
  void RemoveOnAbruptEnd(const std::filesystem::path& folder);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv
