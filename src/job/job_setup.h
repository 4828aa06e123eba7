// Turning the stored settings and a front end's overrides into a job's setup,
// the same way for the window and the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/register_settings.h"
#include "job/retrieval_job.h"
#include "platform/https/transport.h"

namespace qv {

// What a front end puts in place of the stored settings for one job.
struct SetupOverrides {
  std::optional<std::string> origin;
  std::optional<std::filesystem::path> caFile;  // as given: not found beside the settings file
  std::optional<int> retries;
};

// Why no job can be set up; the front ends word it.
struct SetupError {
  enum class Fault { OriginNotSet, OriginInvalid, CaFileInvalid };
  Fault fault = Fault::OriginNotSet;
  OriginProblem originProblem = OriginProblem::None;
  CaFileProblem caFileProblem = CaFileProblem::None;
  std::string origin;            // the origin as given
  std::filesystem::path caFile;  // the CA file as the transfers would open it
  // The value that cannot be used comes from the settings file and looks
  // saved as UTF-8 there, not as Shift-JIS.
  bool storedAsUtf8 = false;
};

// The register's connection, checked as a job uses it: the origin normalized
// and the CA file as the transfers open it.
struct CheckedConnection {
  std::string origin;
  std::filesystem::path caFile;  // empty: the system's store
};

// Checks an origin as written and the CA file as the transfers would open it
// (see CaFileBesideSettings); the connection dialog and PrepareJobSetup check
// alike. SetupError::origin and caFile are those given.
std::variant<CheckedConnection, SetupError> CheckConnection(std::string_view origin,
                                                            const std::filesystem::path& caFile);

// Everything a job needs but its criteria and output path, which the front
// end fills in.
struct PreparedJob {
  JobSetup setup;
  TransportSettings transport;
};

// Reads the register's settings from `settingsFile`, applies the overrides and
// checks the origin and the CA file. Called for every job, so a CA file that
// changed since the last job is the one checked and used.
std::variant<PreparedJob, SetupError> PrepareJobSetup(const std::filesystem::path& settingsFile,
                                                      const SetupOverrides& overrides,
                                                      const std::filesystem::path& pageFile);

}  // namespace qv
