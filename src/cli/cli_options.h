// The command line of quorvane-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "register/criteria.h"

namespace qv::cli {

// Exit codes; scheduled jobs and scripts depend on them.
enum ExitCode : int {
  kExitRowsWritten = 0,
  kExitNothingFound = 1,
  kExitUsage = 2,
  kExitSiteFailure = 3,
  kExitInterrupted = 130,
};

struct CliOptions {
  SearchCriteria criteria;  // name already CP932
  std::string outputPath;
  std::optional<std::string> origin;  // overrides the settings file
  std::optional<std::string> caFile;  // overrides the settings file
  bool quiet = false;                 // no progress, no closing summary
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, ListPrefectures, Error } action = Action::Error;
  CliOptions options;
  std::string error;  // for Action::Error: what is wrong, one line
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

// "01 北海道" to "47 沖縄県", one per line (UTF-8).
std::string PrefectureListText();

}  // namespace qv::cli
