// What changed since the last run, on the command line: the `changes` mode
// comparing two files, and --changes after a retrieval.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "job/retrieval_job.h"
#include "job/run_changes.h"

namespace qv::cli {

struct CliEnvironment;

// `quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv`.
bool IsChangesCommand(const std::vector<std::string>& args);
int RunChangesCommand(const std::vector<std::string>& args, CliEnvironment& env);

// Where --changes writes: beside the output, "out.csv" -> "out.changes.csv".
std::filesystem::path ChangesFileOf(const std::filesystem::path& output);

// The comparison --changes makes around a retrieval.
class ChangesAfterRun {
 public:
  ChangesAfterRun(std::filesystem::path output, RegistryKind kind, Language language);

  // Before anything is requested: the file to be replaced is absent, or a
  // finished file of the same kind. Otherwise the message why it cannot be
  // compared with (a usage error).
  std::optional<std::string> CheckPrevious() const;

  // Just before the run's file replaces the output: compares the two, with
  // what the run's report tells (CompareOptionsAfter). Does nothing when
  // there was no previous output.
  void Compare(const std::filesystem::path& runFile, const CompareOptions& options,
               std::ostream& err);

  // After the replacement: writes the changes file and the summary. The
  // run's exit code stays as it is whatever happens here.
  void Write(std::ostream& err, bool quiet) const;

  const std::optional<RunChanges>& Changes() const { return changes_; }

 private:
  std::filesystem::path output_;
  RegistryKind kind_;
  Language language_;
  bool hadPrevious_ = false;
  std::vector<int> incomplete_;
  std::optional<RunChanges> changes_;
};

}  // namespace qv::cli
