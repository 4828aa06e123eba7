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
#include "job/run_finish.h"

namespace qv::cli {

struct CliEnvironment;

// `quorvane-cli changes OLD.csv NEW.csv --output CHANGES.csv`.
bool IsChangesCommand(const std::vector<std::string>& args);
int RunChangesCommand(const std::vector<std::string>& args, CliEnvironment& env);

// The comparison --changes makes around a retrieval; FinishRun makes it.
class ChangesAfterRun {
 public:
  // `previous`: the file the run replaces; `runFile`: the run's own.
  ChangesAfterRun(std::filesystem::path previous, std::filesystem::path runFile, RegistryKind kind,
                  Language language);

  // Before anything is requested: reads the file to be replaced, which is
  // absent or a finished file of the same kind. Otherwise the message why it
  // cannot be compared with (a usage error).
  std::optional<std::string> ReadPrevious();

  // What the run is compared with; null when there was no previous file.
  const RunFile* Previous() const { return previous_ ? &*previous_ : nullptr; }

  // Once the run has been finished: why it was not compared, or the summary
  // of what changed and where the changes file is.
  void Tell(const FinishedRun& finished, const std::vector<int>& incomplete, std::ostream& err,
            bool quiet) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path runFile_;
  RegistryKind kind_;
  Language language_;
  std::optional<RunFile> previous_;
};

}  // namespace qv::cli
