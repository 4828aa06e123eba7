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
#include "job/workbook_file.h"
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
    err << Say(language, Message::Warning) << DescribeLoss(loss, language == Language::Japanese)
        << "\n";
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
  err << CauseLines(SiteCause(report), report.siteFailureStatus, language == Language::Japanese,
                    "\n")
      << "\n";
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
    problem = PathUtf8(part) + " does not say which criteria it was made with (" +
              PathUtf8(CriteriaFileOf(part)) + " is missing or not this program's)";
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

// The CSV file a workbook run keeps its rows in with --changes, for the next
// run to compare with: the workbook's name with ".csv" for its extension.
std::filesystem::path RecordBesideWorkbook(const std::filesystem::path& output) {
  std::filesystem::path record = output;
  record.replace_extension(".csv");
  if (record == output) record += ".csv";
  return record;
}

// Makes the workbook of the run's CSV rows new beside the output, as a run's
// file is made, and puts it in the output's place; the run's file keeps the
// rows meanwhile. The summary's lines; nullopt after saying why it failed.
std::optional<std::vector<PrefectureLine>> ReplaceWithWorkbook(
    const std::filesystem::path& part, const std::filesystem::path& output,
    const std::vector<int>& searched, const std::map<int, int>& notRetrieved,
    const RunChanges* changes, const std::filesystem::path& scratchFolder, Language language,
    std::ostream& err) {
  std::filesystem::path made = output;
  made += ".new";
  try {
    std::vector<PrefectureLine> lines =
        WriteWorkbookFile(made, part, searched, notRetrieved, changes, scratchFolder, output);
    std::error_code code;
    std::filesystem::rename(made, output, code);
    if (code) throw OutputWriteError(PathUtf8(output) + ": " + code.message(), code);
    return lines;
  } catch (const OutputWriteError& error) {
    err << "quorvane-cli: " << Say(language, Message::OutputNotWritten, {error.what()}) << "\n";
    TellReplaceAdvice(output, error.Code(), language, err);
    std::error_code ignored;
    std::filesystem::remove(made, ignored);
    return std::nullopt;
  }
}

}  // namespace

std::filesystem::path PartFileOf(const std::filesystem::path& output) {
  std::filesystem::path part = output;
  part += ".part";
  return part;
}

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
  std::ostream& err = *env.err;
  const Language language = env.language;
  auto say = [language](Message message, std::initializer_list<std::string_view> values = {}) {
    return Say(language, message, values);
  };
  if (IsChangesCommand(args)) return RunChangesCommand(args, env);
  ParsedCommandLine parsed = ParseCommandLine(args, language);
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      *env.out << UsageText(language);
      return kExitRowsWritten;
    case ParsedCommandLine::Action::ListPrefectures:
      *env.out << PrefectureListText();
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Version:
      *env.out << "quorvane-cli " QUORVANE_VERSION "\n";
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Error:
      err << "quorvane-cli: " << parsed.error << "\n" << say(Message::TryHelp) << "\n";
      return kExitUsage;
    case ParsedCommandLine::Action::Run:
      break;
  }
  const CliOptions& options = parsed.options;
  if (const std::optional<std::string> reversed = ReversedLicenseRange(options.criteria)) {
    err << "quorvane-cli: " << *reversed << "\n" << say(Message::TryHelp) << "\n";
    return kExitUsage;
  }

  const std::filesystem::path& iniFile = env.settingsFile;
  switch (FindSettingsFileFault(iniFile)) {
    case SettingsFileFault::Folder:
      err << "quorvane-cli: " << say(Message::SettingsFolder, {PathUtf8(iniFile)}) << "\n";
      return kExitUsage;
    case SettingsFileFault::Utf8Bom:
      err << "quorvane-cli: " << say(Message::SettingsBom, {PathUtf8(iniFile)}) << "\n";
      return kExitUsage;
    case SettingsFileFault::None:
      break;
  }
  const RegisterSettings settings = LoadRegisterSettings(iniFile);
  if (const std::string retries = RetriesNotUsedAsWritten(iniFile);
      !retries.empty() && !options.retries) {
    err << say(Message::Warning)
        << say(Message::RetriesAdjusted,
               {Cp932ToUtf8(retries), PathUtf8(iniFile), std::to_string(settings.retries)})
        << "\n";
  }

  // The date and time in the output's name are those the run started at.
  const std::string outputName = FillOutputName(options.outputPath, env.timestamp());
  const std::filesystem::path output = Utf8Path(outputName);
  const std::filesystem::path part = PartFileOf(output);
  std::error_code refusal;
  if (const std::optional<std::string> problem = OutputPathProblem(output, &refusal)) {
    ReportOutputRefused(output, PathUtf8(output) + ": " + *problem, refusal, language, err);
    return kExitUsage;
  }
  if (RefuseHeldOutput(output, language, err)) return kExitUsage;

  PrivateTempFolder tempDir;
  const AnnouncedFolder announced(tempDir.Path(), env.tempFolderChanged);
  if (tempDir.Path().empty()) {
    err << "quorvane-cli: " << say(Message::NoTempFolder) << "\n";
    return kExitUsage;
  }

  const SetupOverrides overrides{
      .origin = options.origin,
      // --ca-file as given; a relative CAFile of the settings file beside it.
      .caFile = options.caFile ? std::optional(Utf8Path(*options.caFile)) : std::nullopt,
      .retries = options.retries};
  std::variant<PreparedJob, SetupError> prepared =
      PrepareJobSetup(env.settingsFile, overrides, tempDir.Path() / "tmp.dat");
  if (const auto* error = std::get_if<SetupError>(&prepared)) {
    err << "quorvane-cli: " << SetupErrorText(*error, env.settingsFile, language) << "\n";
    if (error->storedAsUtf8) err << say(Message::SettingsLookUtf8, {PathUtf8(iniFile)}) << "\n";
    return kExitUsage;
  }
  JobSetup& setup = std::get<PreparedJob>(prepared).setup;
  const TransportSettings& transport = std::get<PreparedJob>(prepared).transport;

  setup.criteria = options.criteria;
  setup.outputPath = part;
  setup.clock = env.clock;
  // The run's file holds CSV rows whatever the format, so that it is written,
  // cut back and resumed alike; a workbook is made from them at the end.
  const bool workbook = options.format == OutputFormat::Xlsx;
  // A workbook is not read back for the next comparison: with --changes its
  // rows are also kept as CSV beside it, which is what is compared.
  const std::filesystem::path record = workbook ? RecordBesideWorkbook(output) : output;
  if (options.changes && record != output) {
    if (const std::optional<std::string> problem = OutputPathProblem(record, &refusal)) {
      ReportOutputRefused(record, PathUtf8(record) + ": " + *problem, refusal, language, err);
      return kExitUsage;
    }
    if (RefuseHeldOutput(record, language, err)) return kExitUsage;
  }
  std::optional<ChangesAfterRun> changes;
  if (options.changes) {
    changes.emplace(record, options.criteria.kind, language);
    if (auto problem = changes->CheckPrevious()) {
      err << "quorvane-cli: " << *problem << "\n";
      return kExitUsage;
    }
  }

  // The run's file is held from here until the run has ended and it has
  // replaced the output: another run on the same output is refused meanwhile.
  // Without a run's file there is nothing to go on with: a normal run, so a
  // schedule can always pass --resume.
  RecordFile partFile;
  std::error_code noPart;
  if (options.resume && std::filesystem::symlink_status(part, noPart).type() !=
                            std::filesystem::file_type::not_found) {
    std::string problem;
    partFile = OpenToResume(part, options.criteria, setup.resume, problem);
    if (!partFile.IsOpen()) {
      err << "quorvane-cli: " << say(Message::CannotResume, {problem}) << "\n";
      return kExitUsage;
    }
  } else {
    std::string problem;
    std::error_code reason;
    partFile = CreateRunFile(part, options.criteria, problem, reason);
    if (!partFile.IsOpen()) {
      ReportOutputRefused(part, problem, reason, language, err);
      return kExitUsage;
    }
  }
  setup.heldOutput = &partFile;

  std::unique_ptr<HttpTransport> http = env.makeTransport(transport);
  JobFlags localFlags;
  JobFlags& flags = env.flags != nullptr ? *env.flags : localFlags;
  ConsoleProgress progress(err, env.errRedraw, options.quiet, language, flags, env.timestamp);
  // A log's first and last lines say when the run started and ended, quiet
  // or not.
  const bool log = env.errRedraw == LineRedraw::None;
  if (log) {
    err << env.timestamp() << " "
        << say(Message::Started,
               {Cp932ToUtf8(KindName(options.criteria.kind)),
                std::to_string(options.criteria.prefectures.size()), PathUtf8(output)})
        << "\n";
  }
  RunRetrievalJob(setup, *http, progress, flags, env.pause);
  const JobReport& report = progress.Report();

  ReportJobError(report, part, language, err);
  ReportLosses(report, options.criteria.sortChoice, language, err);

  int code = ExitCodeOf(report);
  // Compared before the run's file replaces the one compared with.
  const bool compare = changes && (code == kExitRowsWritten || code == kExitIncomplete);
  if (compare) {
    changes->Compare(
        part, code == kExitIncomplete ? PrefecturesWithMissingRows(report) : std::vector<int>{},
        err);
  }
  const RunChanges* compared = changes && changes->Changes() ? &*changes->Changes() : nullptr;
  std::optional<std::vector<PrefectureLine>> workbookLines;
  if (workbook && Conclusive(code)) {
    workbookLines = ReplaceWithWorkbook(part, output, options.criteria.prefectures,
                                        NotRetrievedByPrefecture(report.tallies), compared,
                                        tempDir.Path(), language, err);
    if (!workbookLines) code = kExitOutputFailed;
  }
  if (Conclusive(code)) {
    // A workbook's rows stay as the CSV file beside it when the next run
    // compares with them.
    std::error_code error;
    if (!workbook || changes) {
      std::filesystem::rename(part, record, error);
    } else {
      std::filesystem::remove(part, error);
    }
    if (!error) std::filesystem::remove(CriteriaFileOf(part), error);
    if (error) {
      TellNotReplaced(record, part, error, language, err);
      code = kExitOutputFailed;
    }
  }
  if (!options.quiet && report.outputOpened && workbookLines) {
    ReportByPrefecture(*workbookLines, language, err);
  } else if (!options.quiet && report.outputOpened) {
    ReportByPrefecture(options.criteria.prefectures, std::filesystem::exists(part) ? part : output,
                       NotRetrievedByPrefecture(report.tallies), compared, language, err);
  }
  partFile = RecordFile();  // the hold ends
  if (compare && code != kExitOutputFailed) changes->Write(err, options.quiet);
  const std::string kept =
      say(Message::RowsKept,
          {std::to_string(report.rowsWritten), PathUtf8(part), PathUtf8(output)}) +
      "\n" + say(Message::ResumeWith, {ResumeCommand(args, outputName)}) + "\n";
  if (options.quiet && !log && (code == kExitRowsWritten || code == kExitNothingFound)) return code;
  const std::string endStamp = log ? env.timestamp() + " " : "";
  if (code != kExitUsage || report.outputOpened) err << endStamp;
  switch (code) {
    case kExitRowsWritten:
      err << say(Message::RowsWritten, {std::to_string(report.rowsWritten), PathUtf8(output)})
          << "\n";
      break;
    case kExitNothingFound:
      err << say(Message::NothingFound, {PathUtf8(output)}) << "\n";
      break;
    case kExitIncomplete:
      err << say(Message::Incomplete, {std::to_string(report.rowsWritten), PathUtf8(output)})
          << "\n";
      break;
    case kExitSiteFailure:
      err << say(Message::SiteFailure) << kept;
      break;
    case kExitOutputFailed:
      err << kept;
      break;
    case kExitInterrupted:
      err << say(Message::Interrupted) << kept;
      break;
    case kExitUsage:
      // The page file failed after the run's file was made.
      if (report.outputOpened) err << kept;
      break;
    default:
      break;
  }
  return code;
}

}  // namespace qv::cli
