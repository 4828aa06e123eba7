// What a console program needs from the system: its arguments as UTF-8, UTF-8
// output, whether a stream is a terminal, and stop requests from the user
// (Ctrl-C and the like).
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace qv {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes UTF-8 written to stdout and stderr show correctly on a console.
void PrepareConsoleOutput();

bool StderrIsTerminal();

// The first interrupt or termination request sets `stopRequested`; a second
// one ends the program at once. `stopRequested` must outlive the program.
void InstallStopHandlers(std::atomic<bool>& stopRequested);

}  // namespace qv
