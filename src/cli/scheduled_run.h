// What a scheduled run needs from the command line: an output name that
// carries the run's date, and the command that goes on with a run cut short.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::cli {

// `name` with each "{date}" replaced by the date and each "{time}" by the
// hour and minute of `timestamp` ("YYYY-MM-DD hh:mm:ss"): "2026-12-13",
// "0415". Other braces stay as they are.
std::string FillOutputName(std::string_view name, std::string_view timestamp);

// The command line that resumes a run of `args`: the same arguments with the
// output as this run filled it in (so a later date does not name another
// file) and --resume, each quoted for the system's shell.
std::string ResumeCommand(const std::vector<std::string>& args, const std::string& output);

}  // namespace qv::cli
