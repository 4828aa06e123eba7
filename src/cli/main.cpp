// quorvane-cli: a headless retrieval over the same engine as the window.
#include <iostream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "platform/console.h"
#include "platform/https/https_transport.h"
#include "platform/program_files.h"

// Sets up the process (stop handlers, HTTP, console streams) and hands RunCli an environment wired
// to the real stdout, stderr, settings file and HTTPS transport, then returns RunCli's exit code.
int main(int argc, char** argv) {
  static qv::JobFlags jobFlags;
  qv::StopHandlers stopHandlers(jobFlags.stopRequested, qv::cli::kExitInterrupted);
  qv::InitializeHttp();
  const qv::ConsoleStreams console;

  qv::cli::CliEnvironment env;
  env.settingsFile = qv::LocateProgramFiles().settingsFile;
  env.makeTransport = [](const qv::TransportSettings& settings) {
    return qv::MakeHttpsTransport(settings);
  };
  env.out = &std::cout;
  env.err = &std::cerr;
  env.errRedraw = console.StderrRedraw();
  env.flags = &jobFlags;
  env.language = qv::cli::LanguageFromEnvironment();
  // The handlers are told the temporary folder so that an abrupt end can remove it. The captured
  // reference stays valid because RunCli returns before stopHandlers is destroyed.
  env.tempFolderChanged = [&stopHandlers](const std::filesystem::path& folder) {
    stopHandlers.RemoveOnAbruptEnd(folder);
  };
  return qv::cli::RunCli(qv::CommandLineArguments(argc, argv), env);
}
