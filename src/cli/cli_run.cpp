#include "cli/cli_run.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "cli/cli_changes.h"
#include "cli/cli_help.h"
#include "cli/cli_options.h"
#include "cli/console_progress.h"
#include "cli/output_hold.h"
#include "cli/prefecture_report.h"
#include "cli/scheduled_run.h"
#include "common/register_settings.h"
#include "job/job_setup.h"
#include "job/job_words.h"
#include "job/prefecture_summary.h"
#include "job/run_criteria.h"
#include "job/run_finish.h"
#include "job/run_leftovers.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/system_error_text.h"
#include "platform/temp_folder.h"
#include "platform/utf8_path.h"

namespace qv::cli {

namespace {

// Tells the front end's hook about the private folder while it exists, so an
// abrupt end can still remove it.
class AnnouncedFolder {
 public:
  AnnouncedFolder(const std::filesystem::path& folder,
                  std::function<void(const std::filesystem::path&)> announce)
      : announce_(std::move(announce)) {
    if (announce_ && !folder.empty()) announce_(folder);
  }
  ~AnnouncedFolder() {
    if (announce_) announce_({});
  }
  AnnouncedFolder(const AnnouncedFolder&) = delete;
  AnnouncedFolder& operator=(const AnnouncedFolder&) = delete;

 private:
  std::function<void(const std::filesystem::path&)> announce_;
};

std::string_view InLanguage(const Words& words, Language language) {
  return language == Language::Japanese ? words.japanese : words.english;
}

// A fault of the run's own: what failed, then in English the engine's
// account of it, in Japanese the cause and the system's text where the C
// library translates it; then what to do.
void ReportJobError(const JobReport& report, const std::filesystem::path& file, Language language,
                    std::ostream& err) {
  const bool japanese = language == Language::Japanese;
  const std::string detail = japanese ? PathUtf8(file) : report.error;
  std::string head;
  switch (report.errorKind) {
    case JobError::None:
      return;
    case JobError::OutputNotCreated:
      head = Say(language, Message::OutputNotCreated, {detail});
      break;
    case JobError::OutputWriteFailed:
      head = Say(language, Message::OutputNotWritten, {detail});
      break;
    case JobError::Unexpected:
      head = Say(language, Message::UnexpectedError, {report.error});
      break;
    case JobError::PageFile:
      head = japanese ? std::string(CauseWords(Cause::PageFile).japanese) : report.error;
      break;
  }
  err << "quorvane-cli: " << head << "\n";
  const Cause cause = JobErrorCause(report, file);
  if (japanese) {
    if (cause != Cause::PageFile && cause != Cause::Unexpected)
      err << CauseWords(cause).japanese << "\n";
    if (const std::string text = JapaneseSystemErrorText(report.errorCode); !text.empty())
      err << Say(language, Message::SystemText, {text}) << "\n";
  }
  const std::string_view advice = InLanguage(AdviceWords(AdviceFor(cause)), language);
  if (!advice.empty()) err << advice << "\n";
}

// An output refused before anything was fetched, told as the job tells an
// output it could not create: the cause and what to do.
void ReportOutputRefused(const std::filesystem::path& file, const std::string& detail,
                         std::error_code reason, Language language, std::ostream& err) {
  JobReport refused;
  refused.errorKind = JobError::OutputNotCreated;
  refused.error = detail;
  refused.errorCode = reason;
  ReportJobError(refused, file, language, err);
}

void TellLoss(const Loss& loss, Language language, std::ostream& err) {
  err << Say(language, Message::Warning) << DescribeLoss(loss, language == Language::Japanese)
      << "\n";
}

// Each of `losses` as a warning; whether there was any.
bool TellLosses(const JobLosses& losses, Language language, std::ostream& err) {
  for (const Loss& loss : losses.All()) TellLoss(loss, language, err);
  return !losses.Empty();
}

// What the register listed and the run could not retrieve, prefecture by
// prefecture, and why the register failed.
void ReportLosses(const JobReport& report, int sortChoice, Language language, std::ostream& err) {
  if (report.splitPrefectures > 0) {
    err << Say(language, Message::Note)
        << Say(language, Message::SplitPrefectures, {std::to_string(report.splitPrefectures)});
    if (sortChoice > 1) err << Say(language, Message::SplitRowOrder);
    err << "\n";
  }
  for (const Loss& loss : report.losses.All()) {
    TellLoss(loss, language, err);
    if (loss.kind != LossKind::OfficesNotListed) continue;
    for (const UnlistedOffice& office : report.unlistedOffices) {
      err << "  "
          << DescribeUnlistedOffice(office, UnlistedOfficeWords(), language == Language::Japanese)
          << "\n";
    }
  }
  if (report.outcome != JobOutcome::SiteFailure) return;
  // The engine's own account of the failure is English; it is told only there.
  if (language == Language::English && !report.firstFailure.empty())
    err << Say(language, Message::FirstFailure, {report.firstFailure}) << "\n";
  err << SiteFailureLines(report, language == Language::Japanese, "\n") << "\n";
}

// Why no run could be set up, with what to do about it.
std::string SetupErrorText(const SetupError& error, const std::filesystem::path& settingsFile,
                           Language language) {
  switch (error.fault) {
    case SetupError::Fault::OriginNotSet:
      return Say(language, Message::OriginNotSet, {PathUtf8(settingsFile)});
    case SetupError::Fault::OriginInvalid:
      return Say(language, Message::OriginInvalid,
                 {error.origin, InLanguage(OriginProblemWords(error.originProblem), language)});
    case SetupError::Fault::CaFileInvalid:
      break;
  }
  return Say(
      language, Message::CaFileInvalid,
      {PathUtf8(error.caFile), InLanguage(CaFileProblemWords(error.caFileProblem), language)});
}

// Why a registration-number range is empty, when its ends are reversed.
std::optional<std::string> ReversedLicenseRange(const SearchCriteria& criteria) {
  const std::string& from = criteria.licenseNoFrom;
  const std::string& to = criteria.licenseNoTo;
  if (from.empty() || to.empty() || std::stol(from) <= std::stol(to)) return std::nullopt;
  return "--license-from " + from + " is greater than --license-to " + to;
}

// A new run's file, held, with the side file that records its criteria.
RecordFile CreateRunFile(const std::filesystem::path& part, const SearchCriteria& criteria,
                         std::string& problem, std::error_code& code) {
  RecordFile file = RecordFile::Create(part, code);
  if (!file.IsOpen()) {
    problem = PathUtf8(part) + ": " + code.message();
    return file;
  }
  std::string reason;
  if (!WriteCriteriaFile(part, criteria, reason, &code)) {
    problem = PathUtf8(CriteriaFileOf(part)) + ": " + reason;
    // Nothing of this run stays behind.
    std::error_code ignored;
    std::filesystem::remove(CriteriaFileOf(part), ignored);
    std::filesystem::remove(part, ignored);
    return {};
  }
  return file;
}

// The interrupted run's file, held, with what it keeps; refused when it was
// made with other criteria than `criteria`.
RecordFile OpenToResume(const std::filesystem::path& part, const SearchCriteria& criteria,
                        std::optional<ResumePoint>& resume, std::string& problem) {
  std::error_code code;
  RecordFile file = RecordFile::OpenExisting(part, code);
  std::optional<std::string> bytes;
  if (file.IsOpen()) bytes = file.ReadAll(code);
  if (!bytes) {
    problem = PathUtf8(part) + ": " + code.message();
    return {};
  }
  std::string reason;
  resume = ReadResumePoint(*bytes, criteria.kind, PathUtf8(part), problem);
  if (!resume) return {};
  if (resume->wholeBytes == 0) {
    // Nothing was kept: the run starts over under today's criteria.
    if (!WriteCriteriaFile(part, criteria, reason)) {
      problem = PathUtf8(CriteriaFileOf(part)) + ": " + reason;
      return {};
    }
    return file;
  }
  const FileBytes saved = ReadWholeFile(CriteriaFileOf(part));
  const std::optional<std::string> difference =
      saved.readable ? CriteriaDifference(saved.bytes, criteria) : std::nullopt;
  if (!difference) {
    const std::string why = saved.readable || saved.missing ? "is missing or not this program's"
                                                            : saved.error.message();
    problem = PathUtf8(part) + " does not say which criteria it was made with (" +
              PathUtf8(CriteriaFileOf(part)) + " " + why + ")";
    return {};
  }
  if (!difference->empty()) {
    problem = PathUtf8(part) + " was made with other criteria: " + *difference;
    return {};
  }
  return file;
}

int ExitCodeOf(const JobReport& report) {
  if (!report.outputOpened) return kExitUsage;
  if (report.stopped) return kExitInterrupted;
  if (report.errorKind == JobError::PageFile) return kExitUsage;
  if (report.errorKind != JobError::None) return kExitOutputFailed;
  if (report.outcome == JobOutcome::SiteFailure) return kExitSiteFailure;
  if (report.Incomplete()) return kExitIncomplete;
  return report.outcome == JobOutcome::RecordsWritten ? kExitRowsWritten : kExitNothingFound;
}

// Exit codes after which the run's file replaces the output.
bool Conclusive(int code) {
  return code == kExitRowsWritten || code == kExitNothingFound || code == kExitIncomplete;
}

// Everything a run needs once the command line, the settings and the output
// have been accepted and the run's file is held.
struct RunPlan {
  RunPlan(const CliOptions& options, CliEnvironment& env)
      : options(options), announced(tempDir.Path(), env.tempFolderChanged) {}

  CliOptions options;
  std::string outputName;  // as the user gave it, the date and time filled in
  std::filesystem::path output;
  std::filesystem::path part;
  // Where the rows are compared from and kept for the next comparison: the
  // output, or for a workbook the CSV file beside it.
  std::filesystem::path record;
  PrivateTempFolder tempDir;
  AnnouncedFolder announced;
  JobSetup setup;
  TransportSettings transport;
  std::optional<ChangesAfterRun> changes;
  // Held from its making until the run has ended and it has replaced the
  // output: another run on the same output is refused meanwhile.
  RecordFile partFile;

  bool Workbook() const { return options.format == OutputFormat::Xlsx; }
};

using Prepared = std::variant<std::unique_ptr<RunPlan>, int>;

// The settings file, read when it can be read as written.
std::optional<RegisterSettings> ReadSettings(const CliOptions& options, const CliEnvironment& env) {
  const std::filesystem::path& iniFile = env.settingsFile;
  std::ostream& err = *env.err;
  switch (FindSettingsFileFault(iniFile)) {
    case SettingsFileFault::Folder:
      err << "quorvane-cli: " << Say(env.language, Message::SettingsFolder, {PathUtf8(iniFile)})
          << "\n";
      return std::nullopt;
    case SettingsFileFault::Utf8Bom:
      err << "quorvane-cli: " << Say(env.language, Message::SettingsBom, {PathUtf8(iniFile)})
          << "\n";
      return std::nullopt;
    case SettingsFileFault::NotRegular:
      err << "quorvane-cli: " << Say(env.language, Message::SettingsNotRegular, {PathUtf8(iniFile)})
          << "\n";
      return std::nullopt;
    case SettingsFileFault::None:
      break;
  }
  RegisterSettings settings = LoadRegisterSettings(iniFile);
  if (const std::string retries = RetriesNotUsedAsWritten(iniFile);
      !retries.empty() && !options.retries) {
    err << Say(env.language, Message::Warning)
        << Say(env.language, Message::RetriesAdjusted,
               {Cp932ToUtf8(retries), PathUtf8(iniFile), std::to_string(settings.retries)})
        << "\n";
  }
  return settings;
}

// An output path the run may write; false after saying why not.
bool OutputAccepted(const std::filesystem::path& path, const CliEnvironment& env) {
  std::error_code refusal;
  const std::optional<std::string> problem = OutputPathProblem(path, &refusal);
  if (!problem) return true;
  ReportOutputRefused(path, PathUtf8(path) + ": " + *problem, refusal, env.language, *env.err);
  return false;
}

// The job's setup from the settings and the options; false after saying why
// there is none.
bool SetUpJob(RunPlan& plan, const CliEnvironment& env) {
  const SetupOverrides overrides{
      .origin = plan.options.origin,
      // --ca-file as given; a relative CAFile of the settings file beside it.
      .caFile = plan.options.caFile ? std::optional(Utf8Path(*plan.options.caFile)) : std::nullopt,
      .retries = plan.options.retries};
  std::variant<PreparedJob, SetupError> prepared =
      PrepareJobSetup(env.settingsFile, overrides, plan.tempDir.Path() / "tmp.dat");
  if (const auto* error = std::get_if<SetupError>(&prepared)) {
    *env.err << "quorvane-cli: " << SetupErrorText(*error, env.settingsFile, env.language) << "\n";
    if (error->storedAsUtf8) {
      *env.err << Say(env.language, Message::SettingsLookUtf8, {PathUtf8(env.settingsFile)})
               << "\n";
    }
    return false;
  }
  plan.setup = std::move(std::get<PreparedJob>(prepared).setup);
  plan.transport = std::move(std::get<PreparedJob>(prepared).transport);
  plan.setup.criteria = plan.options.criteria;
  // The run's file holds CSV rows whatever the format, so that it is written,
  // cut back and resumed alike; a workbook is made from them at the end.
  plan.setup.outputPath = plan.part;
  plan.setup.clock = env.clock;
  return true;
}

// With --changes: the file the run will be compared with, read now; false
// after saying why it cannot be.
bool ReadPreviousRecord(RunPlan& plan, const CliEnvironment& env) {
  if (!plan.options.changes) return true;
  if (plan.record != plan.output &&
      (!OutputAccepted(plan.record, env) || RefuseHeldOutput(plan.record, env.language, *env.err)))
    return false;
  plan.changes.emplace(plan.record, plan.part, plan.options.criteria.kind, env.language);
  if (auto problem = plan.changes->ReadPrevious()) {
    *env.err << "quorvane-cli: " << *problem << "\n";
    return false;
  }
  return true;
}

// The run's file, made new or, with --resume, the interrupted run's; false
// after saying why it cannot be held. Without a run's file there is nothing to
// go on with: a normal run, so a schedule can always pass --resume.
bool HoldRunFile(RunPlan& plan, const CliEnvironment& env) {
  std::string problem;
  std::error_code noPart;
  if (plan.options.resume && std::filesystem::symlink_status(plan.part, noPart).type() !=
                                 std::filesystem::file_type::not_found) {
    plan.partFile = OpenToResume(plan.part, plan.options.criteria, plan.setup.resume, problem);
    if (plan.partFile.IsOpen()) return true;
    *env.err << "quorvane-cli: " << Say(env.language, Message::CannotResume, {problem}) << "\n";
    return false;
  }
  std::error_code reason;
  plan.partFile = CreateRunFile(plan.part, plan.options.criteria, problem, reason);
  if (plan.partFile.IsOpen()) return true;
  ReportOutputRefused(plan.part, problem, reason, env.language, *env.err);
  return false;
}

// Everything that can be checked before the first request; the run's plan,
// or the exit code after saying what is wrong.
Prepared PrepareRun(const CliOptions& options, CliEnvironment& env) {
  if (const std::optional<std::string> reversed = ReversedLicenseRange(options.criteria)) {
    *env.err << "quorvane-cli: " << *reversed << "\n"
             << Say(env.language, Message::TryHelp) << "\n";
    return kExitUsage;
  }
  if (!ReadSettings(options, env)) return kExitUsage;

  // The date and time in the output's name are those the run started at.
  const std::string outputName = FillOutputName(options.outputPath, env.timestamp());
  if (!OutputAccepted(Utf8Path(outputName), env) ||
      RefuseHeldOutput(Utf8Path(outputName), env.language, *env.err))
    return kExitUsage;
  auto plan = std::make_unique<RunPlan>(options, env);
  plan->outputName = outputName;
  plan->output = Utf8Path(outputName);
  plan->part = PartFileOf(plan->output);
  // A workbook is not read back for the next comparison: with --changes its
  // rows are also kept as CSV beside it, which is what is compared.
  plan->record = plan->Workbook() ? RowsBesideWorkbook(plan->output) : plan->output;
  if (plan->tempDir.Path().empty()) {
    *env.err << "quorvane-cli: " << Say(env.language, Message::NoTempFolder) << "\n";
    return kExitUsage;
  }
  if (!SetUpJob(*plan, env) || !ReadPreviousRecord(*plan, env) || !HoldRunFile(*plan, env))
    return kExitUsage;
  plan->setup.heldOutput = &plan->partFile;
  RemoveRunLeftovers(plan->output, {ChangesFileOf(plan->record)});
  return plan;
}

// The retrieval itself, with its progress and what it lost told as it ends.
JobReport RunJob(RunPlan& plan, CliEnvironment& env) {
  std::ostream& err = *env.err;
  const CliOptions& options = plan.options;
  std::unique_ptr<HttpTransport> http = env.makeTransport(plan.transport);
  JobFlags localFlags;
  JobFlags& flags = env.flags != nullptr ? *env.flags : localFlags;
  ConsoleProgress progress(err, env.errRedraw, options.quiet, env.language, flags, env.timestamp);
  // A log's first and last lines say when the run started and ended, quiet
  // or not.
  if (env.errRedraw == LineRedraw::None) {
    err << env.timestamp() << " "
        << Say(env.language, Message::Started,
               {Cp932ToUtf8(KindName(options.criteria.kind)),
                std::to_string(options.criteria.prefectures.size()), PathUtf8(plan.output)})
        << "\n";
  }
  RunRetrievalJob(plan.setup, *http, progress, flags, env.pause);
  JobReport report = progress.Report();
  ReportJobError(report, plan.part, env.language, err);
  ReportLosses(report, options.criteria.sortChoice, env.language, err);
  return report;
}

// Why the finish stopped short, and what to do.
void ReportFinishFault(const FinishedRun& finished, const RunPlan& plan, Language language,
                       std::ostream& err) {
  switch (finished.fault) {
    case FinishFault::None:
      return;
    case FinishFault::ChangesNotWritten:
      err << "quorvane-cli: " << Say(language, Message::ChangesNotWritten, {finished.error})
          << "\n";
      return;
    case FinishFault::WorkbookNotWritten:
      err << "quorvane-cli: " << Say(language, Message::OutputNotWritten, {finished.error}) << "\n";
      TellReplaceAdvice(plan.output, finished.code, language, err);
      return;
    case FinishFault::NotReplaced:
      break;
  }
  TellNotReplaced(plan.Workbook() ? plan.record : plan.output, plan.part, finished.code, language,
                  err);
}

// After a conclusive end: the run's file taken to its end, compared when rows
// came in. `code` becomes kExitOutputFailed when that stops short.
std::optional<FinishedRun> FinishCliRun(RunPlan& plan, const JobReport& report, int& code,
                                        const CliEnvironment& env) {
  if (!Conclusive(code)) return std::nullopt;
  const bool compare = plan.changes && (code == kExitRowsWritten || code == kExitIncomplete);
  RunEnd end{.output = plan.output,
             .part = plan.part,
             .format = plan.options.format.value_or(OutputFormat::Csv),
             // A workbook's rows stay as the CSV file beside it when the next
             // run compares with them.
             .rowsKept = plan.changes ? plan.record : std::filesystem::path(),
             .searched = plan.options.criteria.prefectures,
             .notRetrieved = NotRetrievedByPrefecture(report.tallies),
             .scratchFolder = plan.tempDir.Path(),
             .previous = compare ? plan.changes->Previous() : nullptr,
             .compare = CompareOptionsAfter(report)};
  FinishedRun finished = FinishRun(end);
  ReportFinishFault(finished, plan, env.language, *env.err);
  if (finished.fault != FinishFault::None) {
    code = kExitOutputFailed;
  } else if (TellLosses(finished.notInWorkbook, env.language, *env.err) &&
             code == kExitRowsWritten) {
    code = kExitIncomplete;
  }
  return finished;
}

// The summary by prefecture and what changed.
void ReportSummaries(const RunPlan& plan, const JobReport& report, int code,
                     const std::optional<FinishedRun>& finished, const CliEnvironment& env) {
  const bool quiet = plan.options.quiet;
  const RunChanges* compared = finished && finished->changes ? &*finished->changes : nullptr;
  if (!quiet && report.outputOpened && finished && finished->workbookLines) {
    ReportByPrefecture(*finished->workbookLines, env.language, *env.err);
  } else if (!quiet && report.outputOpened) {
    ReportByPrefecture(plan.options.criteria.prefectures,
                       std::filesystem::exists(plan.part) ? plan.part : plan.output,
                       NotRetrievedByPrefecture(report.tallies), compared, env.language, *env.err);
  }
  if (plan.changes && finished && (code == kExitRowsWritten || code == kExitIncomplete)) {
    plan.changes->Tell(*finished, CompareOptionsAfter(report).incompletePrefectures, *env.err,
                       quiet);
  }
}

// How the run ended, for its last line; after a run that kept its rows, also
// where they are and how to go on.
std::string EndText(const RunPlan& plan, const JobReport& report, int code,
                    const std::vector<std::string>& args, Language language) {
  auto say = [language](Message message, std::initializer_list<std::string_view> values = {}) {
    return Say(language, message, values) + "\n";
  };
  const std::string rows = std::to_string(report.rowsWritten);
  const std::string output = PathUtf8(plan.output);
  const std::string kept = say(Message::RowsKept, {rows, PathUtf8(plan.part), output}) +
                           say(Message::ResumeWith, {ResumeCommand(args, plan.outputName)});
  switch (code) {
    case kExitRowsWritten:
      return say(Message::RowsWritten, {rows, output});
    case kExitNothingFound:
      return say(Message::NothingFound, {output});
    case kExitIncomplete:
      return say(report.Incomplete() ? Message::Incomplete : Message::NotShownWhole,
                 {rows, output});
    case kExitSiteFailure:
      return Say(language, Message::SiteFailure) + kept;
    case kExitOutputFailed:
      return kept;
    case kExitInterrupted:
      return Say(language, Message::Interrupted) + kept;
    case kExitUsage:
      // The page file failed after the run's file was made.
      return report.outputOpened ? kept : std::string();
    default:
      return {};
  }
}

// The run's last line, stamped with the time in a log; returns `code`.
int TellEnd(const RunPlan& plan, const JobReport& report, int code,
            const std::vector<std::string>& args, const CliEnvironment& env) {
  const bool log = env.errRedraw == LineRedraw::None;
  if (plan.options.quiet && !log && (code == kExitRowsWritten || code == kExitNothingFound))
    return code;
  const std::string endStamp = log ? env.timestamp() + " " : "";
  if (code != kExitUsage || report.outputOpened) *env.err << endStamp;
  *env.err << EndText(plan, report, code, args, env.language);
  return code;
}

// The commands that do not run a retrieval; nullopt for a run.
std::optional<int> AnswerWithoutRun(const ParsedCommandLine& parsed, const CliEnvironment& env) {
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      *env.out << UsageText(env.language);
      return kExitRowsWritten;
    case ParsedCommandLine::Action::ListPrefectures:
      *env.out << PrefectureListText();
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Version:
      *env.out << "quorvane-cli " QUORVANE_VERSION "\n";
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Error:
      *env.err << "quorvane-cli: " << parsed.error << "\n"
               << Say(env.language, Message::TryHelp) << "\n";
      return kExitUsage;
    case ParsedCommandLine::Action::Run:
      break;
  }
  return std::nullopt;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
  if (IsChangesCommand(args)) return RunChangesCommand(args, env);
  const ParsedCommandLine parsed = ParseCommandLine(args, env.language);
  if (const std::optional<int> answered = AnswerWithoutRun(parsed, env)) return *answered;
  Prepared prepared = PrepareRun(parsed.options, env);
  if (const int* code = std::get_if<int>(&prepared)) return *code;
  RunPlan& plan = *std::get<std::unique_ptr<RunPlan>>(prepared);
  const JobReport report = RunJob(plan, env);
  int code = ExitCodeOf(report);
  const std::optional<FinishedRun> finished = FinishCliRun(plan, report, code, env);
  ReportSummaries(plan, report, code, finished, env);
  plan.partFile = RecordFile();  // the hold ends
  return TellEnd(plan, report, code, args, env);
}

}  // namespace qv::cli
