#include "cli/cli_changes.h"

#include <system_error>

#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "job/job_words.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv::cli {

namespace {

std::string KindCode(RegistryKind kind) {
  return kind == RegistryKind::MS ? "MS" : "CT";
}

// Why a file cannot be compared, in the user's words; empty when it can.
std::string ProblemText(Language language, const std::filesystem::path& path,
                        RunFileProblem problem, int line) {
  switch (problem) {
    case RunFileProblem::None:
      return {};
    case RunFileProblem::Missing:
      return Say(language, Message::ChangesFileMissing, {PathUtf8(path)});
    case RunFileProblem::Unreadable:
      return Say(language, Message::ChangesFileUnreadable, {PathUtf8(path)});
    case RunFileProblem::NotOurs:
      return Say(language, Message::ChangesFileNotOurs, {PathUtf8(path), std::to_string(line)});
  }
  return {};
}

std::optional<RunFile> ReadForComparison(Language language, const std::filesystem::path& path,
                                         std::string& error, RunFileProblem* problemOut = nullptr) {
  RunFileProblem problem = RunFileProblem::None;
  int line = 0;
  auto file = ReadRunFile(path, problem, &line);
  error = ProblemText(language, path, problem, line);
  if (problemOut != nullptr) *problemOut = problem;
  return file;
}

std::string KindsDiffer(Language language, const std::filesystem::path& first, RegistryKind kind,
                        const std::filesystem::path& second, RegistryKind otherKind) {
  return Say(language, Message::ChangesKindsDiffer,
             {PathUtf8(first), KindCode(kind), PathUtf8(second), KindCode(otherKind)});
}

std::string SummaryLine(Language language, const ChangeCounts& counts) {
  return Say(language, Message::ChangesSummary,
             {std::to_string(counts.newBusinesses), std::to_string(counts.goneBusinesses),
              std::to_string(counts.changedBusinesses), std::to_string(counts.officesAdded),
              std::to_string(counts.officesGone)});
}

// Writes the changes file; false with the message said on `err`.
bool WriteChangesFile(Language language, const std::filesystem::path& path,
                      const RunChanges& changes, std::ostream& err) {
  if (ReplaceFileContents(path, FormatChangesFile(changes))) return true;
  err << "quorvane-cli: " << Say(language, Message::ChangesNotWritten, {PathUtf8(path)}) << "\n";
  return false;
}

struct ChangesCommand {
  std::vector<std::string> files;  // OLD, NEW
  std::string output;
};

std::optional<ChangesCommand> ParseChangesCommand(const std::vector<std::string>& args,
                                                  Language language, std::string& error) {
  ChangesCommand command;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--output" && i + 1 < args.size()) {
      command.output = args[++i];
    } else if (arg.starts_with("--output=")) {
      command.output = arg.substr(std::string_view("--output=").size());
    } else if (arg == "--output") {
      error = Say(language, Message::NeedsValue, {arg});
      return std::nullopt;
    } else if (arg.starts_with("-") && arg != "-") {
      error = Say(language, Message::UnknownOption, {arg});
      return std::nullopt;
    } else {
      command.files.push_back(arg);
    }
  }
  if (command.files.size() != 2 || command.output.empty()) {
    error = Say(language, Message::ChangesUsage);
    return std::nullopt;
  }
  return command;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

bool IsChangesCommand(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "changes";
}

int RunChangesCommand(const std::vector<std::string>& args, CliEnvironment& env) {
  std::ostream& err = *env.err;
  const Language language = env.language;
  auto usageError = [&](const std::string& message) {
    err << "quorvane-cli: " << message << "\n" << Say(language, Message::TryHelp) << "\n";
    return kExitUsage;
  };
  std::string error;
  const auto command = ParseChangesCommand(args, language, error);
  if (!command) return usageError(error);

  const std::filesystem::path oldPath = Utf8Path(command->files[0]);
  const std::filesystem::path newPath = Utf8Path(command->files[1]);
  const std::filesystem::path output = Utf8Path(command->output);
  if (SameFile(output, oldPath) || SameFile(output, newPath)) {
    return usageError(Say(language, Message::ChangesOverInput, {command->output}));
  }
  const auto before = ReadForComparison(language, oldPath, error);
  if (!before) return usageError(error);
  const auto after = ReadForComparison(language, newPath, error);
  if (!after) return usageError(error);
  if (before->kind != after->kind) {
    return usageError(KindsDiffer(language, oldPath, before->kind, newPath, after->kind));
  }

  const RunChanges changes = CompareRuns(*before, *after);
  if (!WriteChangesFile(language, output, changes, err)) return kExitOutputFailed;
  err << SummaryLine(language, changes.totals) << "\n"
      << Say(language, Message::ChangesWritten, {PathUtf8(output)}) << "\n";
  return kExitRowsWritten;
}

ChangesAfterRun::ChangesAfterRun(std::filesystem::path previous, std::filesystem::path runFile,
                                 RegistryKind kind, Language language)
    : path_(std::move(previous)), runFile_(std::move(runFile)), kind_(kind), language_(language) {}

std::optional<std::string> ChangesAfterRun::ReadPrevious() {
  std::string error;
  RunFileProblem problem = RunFileProblem::None;
  previous_ = ReadForComparison(language_, path_, error, &problem);
  if (!previous_) {
    if (problem == RunFileProblem::Missing) return std::nullopt;
    return Say(language_, Message::ChangesCannotCompare, {error});
  }
  if (previous_->kind != kind_) {
    previous_.reset();
    return Say(language_, Message::ChangesCannotCompare,
               {Say(language_, Message::ChangesPreviousKind, {PathUtf8(path_), KindCode(kind_)})});
  }
  return std::nullopt;
}

void ChangesAfterRun::Tell(const FinishedRun& finished, const std::vector<int>& incomplete,
                           std::ostream& err, bool quiet) const {
  if (!previous_) {
    if (!quiet) {
      err << Say(language_, Message::Note)
          << Say(language_, Message::ChangesNothingToCompare, {PathUtf8(path_)}) << "\n";
    }
    return;
  }
  if (!finished.changes) {
    // The run's own file could not be read back as the previous file's kind.
    const std::string why =
        finished.runFileKind
            ? KindsDiffer(language_, path_, previous_->kind, runFile_, *finished.runFileKind)
            : ProblemText(language_, runFile_, finished.runFileProblem, finished.runFileLine);
    err << Say(language_, Message::Warning) << why << "\n";
    return;
  }
  if (quiet) return;
  const RunChanges& changes = *finished.changes;
  err << SummaryLine(language_, changes.totals) << "\n";
  if (!incomplete.empty()) {
    err << Say(language_, Message::Note)
        << Say(language_, Message::ChangesHeldBack,
               {PrefectureNames(incomplete, language_ == Language::Japanese ? "、" : ", "),
                std::to_string(changes.heldBackBusinesses),
                std::to_string(changes.heldBackOffices)})
        << "\n";
  }
  err << Say(language_, Message::ChangesWritten, {PathUtf8(finished.changesFile)}) << "\n";
}

}  // namespace qv::cli
