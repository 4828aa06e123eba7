// What a console program needs from the system: its arguments as UTF-8, UTF-8
// output, whether a stream is a terminal, and stop requests from the user
// (Ctrl-C and the like).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes UTF-8 written to stdout and stderr show correctly on a console.
void PrepareConsoleOutput();

bool StderrIsTerminal();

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
