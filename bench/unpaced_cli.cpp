// quorvane-cli without the pauses between requests, for measuring a whole run
// of many rows against the local sample register in minutes instead of hours
// (bench/workbook_run.sh). Never for a real register.
#include <iostream>

#include "cli/cli_run.h"
#include "platform/https/https_transport.h"
#include "platform/program_files.h"

int main(int argc, char** argv) {
  qv::InitializeHttp();
  qv::cli::CliEnvironment env;
  env.settingsFile = qv::LocateProgramFiles().settingsFile;
  env.makeTransport = [](const qv::TransportSettings& settings) {
    return qv::MakeHttpsTransport(settings);
  };
  env.pause = [](std::chrono::milliseconds) {};
  env.out = &std::cout;
  env.err = &std::cerr;
  return qv::cli::RunCli(qv::CommandLineArguments(argc, argv), env);
}
