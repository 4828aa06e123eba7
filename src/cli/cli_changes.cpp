/*
 * Implements the command-line "changes" command and the comparison made after a run.
 * RunChangesCommand parses two input files and an --output path, and refuses an output that is one
 * of the inputs. It then reads both run files, requires them to be of the same registry kind,
 * compares them, and writes a changes file and a summary to the error stream. ChangesAfterRun does
 * the same against a run's previous output file: CheckPrevious vets that file before the run,
 * Compare reads it and the new run file and keeps the result, and Write emits the changes file
 * beside the output.
 */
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
  // Any kind other than MS is shown as CT.
  return kind == RegistryKind::MS ? "MS" : "CT";
}

// Why a file cannot be compared, in the user's words; empty when it can.
std::string ProblemText(Language language, const std::filesystem::path& path,
                        RunFileProblem problem, int line) {
  // The line number is used only in the NotOurs message, to point at the line that did not match.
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
  // ReadRunFile reports its problem and the offending line through out-parameters. `error` is
  // overwritten on every call and is empty on success, so callers test the returned optional, not
  // the string.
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
  // On success nothing is written to err; the caller prints any summary.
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
  // Index 0 is the word "changes" itself. For example, "changes a.csv b.csv --output=c.csv" gives
  // files {a.csv, b.csv} and output c.csv.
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
  // Exactly two files and a non-empty output are required; a third file or a missing --output both
  // give the usage message.
  if (command.files.size() != 2 || command.output.empty()) {
    error = Say(language, Message::ChangesUsage);
    return std::nullopt;
  }
  return command;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ignored;
  // With an error_code, equivalent returns false when either path does not exist. An output that
  // does not exist yet therefore never matches an input.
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
  // Checked before anything is read, so the output can never overwrite one of the files being
  // compared.
  if (SameFile(output, oldPath) || SameFile(output, newPath)) {
    return usageError(Say(language, Message::ChangesOverInput, {command->output}));
  }
  const auto before = ReadForComparison(language, oldPath, error);
  if (!before) return usageError(error);
  const auto after = ReadForComparison(language, newPath, error);
  if (!after) return usageError(error);
  // Runs of different registry kinds are not compared; the message names both files and both
  // kinds.
  if (before->kind != after->kind) {
    return usageError(KindsDiffer(language, oldPath, before->kind, newPath, after->kind));
  }

  const RunChanges changes = CompareRuns(*before, *after);
  if (!WriteChangesFile(language, output, changes, err)) return kExitOutputFailed;
  err << SummaryLine(language, changes.totals) << "\n"
      << Say(language, Message::ChangesWritten, {PathUtf8(output)}) << "\n";
  return kExitRowsWritten;
}

std::filesystem::path ChangesFileOf(const std::filesystem::path& output) {
  std::filesystem::path changes = output;
  // replace_extension() drops only the last extension. For example, "report.csv" becomes
  // "report.changes.csv", and "out" becomes "out.changes.csv".
  changes.replace_extension();
  changes += ".changes.csv";
  return changes;
}

ChangesAfterRun::ChangesAfterRun(std::filesystem::path output, RegistryKind kind, Language language)
    : output_(std::move(output)), kind_(kind), language_(language) {}

std::optional<std::string> ChangesAfterRun::CheckPrevious() const {
  std::string error;
  RunFileProblem problem = RunFileProblem::None;
  const auto previous = ReadForComparison(language_, output_, error, &problem);
  // A missing previous output is not an error, only the absence of anything to compare. Any other
  // read problem, or a previous file of a different kind, comes back as a message.
  if (!previous) {
    if (problem == RunFileProblem::Missing) return std::nullopt;
    return Say(language_, Message::ChangesCannotCompare, {error});
  }
  if (previous->kind != kind_) {
    return Say(
        language_, Message::ChangesCannotCompare,
        {Say(language_, Message::ChangesPreviousKind, {PathUtf8(output_), KindCode(kind_)})});
  }
  return std::nullopt;
}

void ChangesAfterRun::Compare(const std::filesystem::path& runFile, const CompareOptions& options,
                              std::ostream& err) {
  std::string error;
  RunFileProblem problem = RunFileProblem::None;
  const auto previous = ReadForComparison(language_, output_, error, &problem);
  if (!previous) {
    // With no previous file, hadPrevious_ stays false, so Write later prints the
    // nothing-to-compare note.
    if (problem == RunFileProblem::Missing) return;
    err << Say(language_, Message::Warning) << error << "\n";
    // An unreadable previous file still counts as a previous one, so Write does not also claim
    // there was nothing to compare.
    hadPrevious_ = true;
    return;
  }
  hadPrevious_ = true;
  const auto now = ReadForComparison(language_, runFile, error);
  // If the new run file cannot be read or differs in kind, only a warning is printed and changes_
  // stays empty, so Write produces no changes file.
  if (!now || now->kind != previous->kind) {
    err << Say(language_, Message::Warning)
        << (now ? KindsDiffer(language_, output_, previous->kind, runFile, now->kind) : error)
        << "\n";
    return;
  }
  // The incomplete prefectures are kept for the held-back note that Write prints.
  incomplete_ = options.incompletePrefectures;
  changes_ = CompareRuns(*previous, *now, options);
}

void ChangesAfterRun::Write(std::ostream& err, bool quiet) const {
  if (!changes_) {
    if (!hadPrevious_ && !quiet) {
      err << Say(language_, Message::Note)
          << Say(language_, Message::ChangesNothingToCompare, {PathUtf8(output_)}) << "\n";
    }
    return;
  }
  const std::filesystem::path path = ChangesFileOf(output_);
  // quiet suppresses the summary and the notes, but not the changes file itself or the error when
  // it cannot be written.
  if (!WriteChangesFile(language_, path, *changes_, err) || quiet) return;
  err << SummaryLine(language_, changes_->totals) << "\n";
  if (!incomplete_.empty()) {
    err << Say(language_, Message::Note)
        << Say(language_, Message::ChangesHeldBack,
               {PrefectureNames(incomplete_, language_ == Language::Japanese ? "、" : ", "),
                std::to_string(changes_->heldBackBusinesses),
                std::to_string(changes_->heldBackOffices)})
        << "\n";
  }
  err << Say(language_, Message::ChangesWritten, {PathUtf8(path)}) << "\n";
}

}  // namespace qv::cli
