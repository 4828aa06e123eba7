// What the command line says and does differently on each system: where the
// settings are, what stops a run, and how a shell takes an argument. One
// implementation file per system, picked by CMake.
#pragma once

#include <string>
#include <string_view>

#include "cli/cli_messages.h"

namespace qv::cli {

// The help's paragraph on which qvn.ini is read.
std::string_view SettingsHelp(Language language);

// What stops a run, for the help's exit code 130 (each line indented).
std::string_view StopHelp(Language language);

// `argument` as the system's command shell reads it back unchanged.
std::string QuoteArgument(std::string_view argument);

}  // namespace qv::cli
