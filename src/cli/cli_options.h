// The command line of quorvane-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "job/output_format.h"
#include "register/criteria.h"

namespace qv::cli {

// Exit codes; scheduled jobs and scripts depend on them. When several apply,
// the interruption wins over an output failure, that over a site failure, and
// that over an incomplete result.
enum ExitCode : int {
  kExitRowsWritten = 0,    // every row complete
  kExitNothingFound = 1,   // the file holds the header only
  kExitUsage = 2,          // usage or configuration; nothing was requested
  kExitSiteFailure = 3,    // no answer to a search, or the register's failure page
  kExitIncomplete = 4,     // something the register listed was not retrieved
  kExitOutputFailed = 5,   // the output could not be written, or an unexpected error
  kExitInterrupted = 130,  // SIGINT, SIGTERM or SIGHUP
};

struct CliOptions {
  SearchCriteria criteria;  // name already CP932
  std::string outputPath;
  // --format; without it a name ending in ".xlsx" asks for the workbook.
  std::optional<OutputFormat> format;
  std::optional<std::string> origin;  // overrides the settings file
  std::optional<std::string> caFile;  // overrides the settings file
  std::optional<int> retries;         // overrides the settings file
  bool quiet = false;                 // no progress, no closing summary
  bool resume = false;                // go on with the rows of FILE.part
  bool changes = false;               // compare with the file the run replaces
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, ListPrefectures, Error } action = Action::Error;
  CliOptions options;
  std::string error;  // for Action::Error: what is wrong, one line
};

// Errors are worded in `language`.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   Language language = Language::English);

// "01 北海道" to "47 沖縄県", one per line (UTF-8).
std::string PrefectureListText();

}  // namespace qv::cli
