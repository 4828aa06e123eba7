// What the window logic needs besides its view: where its files live, how a
// job reaches the register and how a job pauses. Tests put scripted ones in
// place of the shipped ones.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/https/transport.h"
#include "platform/program_files.h"
#include "register/scan_context.h"

namespace qv {

struct WindowServices {
  ProgramFiles files;  // where qvn.ini and tmp.dat live; empty settingsFile: LocateProgramFiles()
  std::function<std::unique_ptr<HttpTransport>(const TransportSettings&)> makeTransport;
  Pause pause;  // empty: a plain sleep
};

// Fills the empty members with the shipped ones, except makeTransport, which
// the program chooses for its system.
WindowServices WithDefaults(WindowServices services);

}  // namespace qv
