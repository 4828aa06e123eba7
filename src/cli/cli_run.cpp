#include "cli/cli_run.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "cli/cli_options.h"
#include "common/register_settings.h"
#include "platform/cp932.h"
#include "platform/temp_folder.h"
#include "register/prefectures.h"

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

// Progress on stderr: on a terminal one updating line, elsewhere one line per
// finished prefecture; nothing when quiet.
class ConsoleProgress final : public JobObserver {
 public:
  ConsoleProgress(std::ostream& err, bool terminal, bool quiet)
      : err_(err), terminal_(terminal), quiet_(quiet) {}

  void ResetProgress(int) override {}

  void StepProgress(const StatusSnapshot& status) override {
    FlushPrefectureLine();
    prefix_ = "[" + std::to_string(status.prefectureIndex) + "/" +
              std::to_string(status.prefectureCount) + "] ";
    if (terminal_) Show(prefix_ + Cp932ToUtf8(status.statusTitle));
  }

  void ShowStatus(const StatusSnapshot& status) override {
    lastLine_ = prefix_ + Cp932ToUtf8(FormatStatusLine(status));
    if (terminal_) Show(lastLine_);
  }

  void JobEnded(const JobReport& report) override {
    report_ = report;
    FlushPrefectureLine();
    if (terminal_ && shown_) err_ << '\n';
    err_.flush();
  }

  const JobReport& Report() const { return report_; }

 private:
  void Show(const std::string& line) {
    if (quiet_) return;
    err_ << "\r\x1b[K" << line << std::flush;
    shown_ = true;
  }
  void FlushPrefectureLine() {
    if (!terminal_ && !quiet_ && !lastLine_.empty()) err_ << lastLine_ << '\n' << std::flush;
    lastLine_.clear();
  }

  std::ostream& err_;
  bool terminal_;
  bool quiet_;
  bool shown_ = false;
  std::string prefix_;
  std::string lastLine_;
  JobReport report_;
};

// Prefecture names (UTF-8), joined for one message line.
std::string PrefectureNames(const std::vector<int>& positions) {
  std::string names;
  for (int position : positions) {
    if (!names.empty()) names += ", ";
    names += Cp932ToUtf8(PrefectureName(position));
  }
  return names;
}

// What the register listed and the run could not retrieve, prefecture by
// prefecture.
void ReportLosses(const JobReport& report, int sortChoice, std::ostream& err) {
  const AffectedPrefectures& affected = report.prefectures;
  auto line = [&err](const std::vector<int>& positions, const char* what) {
    if (!positions.empty())
      err << "warning: " << what << ": " << PrefectureNames(positions) << "\n";
  };
  if (report.splitPrefectures > 0) {
    err << "note: " << report.splitPrefectures
        << " prefecture(s) had more matches than one search lists and were read in "
           "registration-number ranges";
    if (sortChoice > 1) err << "; their rows come range by range, each range in the chosen order";
    err << "\n";
  }
  if (report.failedPages > 0) {
    err << "warning: " << report.failedPages
        << " detail page(s) could not be fetched; their rows have empty fields\n";
  }
  line(affected.truncated,
       "more matches for one registration number than the register lists in one search; the "
       "rest were not retrieved");
  line(affected.searchFailed,
       "the search got no answer or the register's failure page; nothing was retrieved");
  line(affected.notReadAfterFailure, "not read after the register's failure");
  line(affected.unreadableCount, "the match count could not be read; nothing was retrieved");
  if (report.unreadableRows > 0) {
    err << "warning: " << report.unreadableRows
        << " result row(s) without a readable business identifier were not retrieved: "
        << PrefectureNames(affected.unreadableRows) << "\n";
  }
  if (report.rowsNotRetrieved > 0) {
    err << "warning: " << report.rowsNotRetrieved
        << " row(s) the register announced were listed by none of the registration-number "
           "range searches; they were not retrieved\n";
  }
  if (!report.firstFailure.empty()) err << "first failure: " << report.firstFailure << "\n";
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

}  // namespace

std::filesystem::path PartFileOf(const std::filesystem::path& output) {
  std::filesystem::path part = output;
  part += ".part";
  return part;
}

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
  std::ostream& err = *env.err;
  ParsedCommandLine parsed = ParseCommandLine(args);
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      *env.out << UsageText();
      return kExitRowsWritten;
    case ParsedCommandLine::Action::ListPrefectures:
      *env.out << PrefectureListText();
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Version:
      *env.out << "quorvane-cli " QUORVANE_VERSION "\n";
      return kExitRowsWritten;
    case ParsedCommandLine::Action::Error:
      err << "quorvane-cli: " << parsed.error << "\nTry 'quorvane-cli --help'.\n";
      return kExitUsage;
    case ParsedCommandLine::Action::Run:
      break;
  }
  const CliOptions& options = parsed.options;

  const std::filesystem::path& iniFile = env.settingsFile;
  RegisterSettings settings = LoadRegisterSettings(iniFile);
  std::string originText = options.origin.value_or(settings.origin);
  if (originText.empty()) {
    err << "quorvane-cli: the register's origin is not set. Pass --origin https://host, or set\n"
           "  [Register]\n  Origin=https://host\nin "
        << iniFile.string() << "\n";
    return kExitUsage;
  }
  std::string why;
  std::optional<std::string> origin = NormalizeOrigin(originText, &why);
  if (!origin) {
    err << "quorvane-cli: origin '" << originText << "': " << why << "\n";
    return kExitUsage;
  }
  // --ca-file as given; a relative CAFile of the settings file beside it.
  const std::filesystem::path caFile = options.caFile
                                           ? std::filesystem::path(*options.caFile)
                                           : CaFileBesideSettings(settings.caFile, iniFile);
  if (!CheckCaFile(caFile, &why)) {
    err << "quorvane-cli: CA file '" << caFile.string() << "': " << why << "\n";
    return kExitUsage;
  }

  PrivateTempFolder tempDir;
  const AnnouncedFolder announced(tempDir.Path(), env.tempFolderChanged);
  if (tempDir.Path().empty()) {
    err << "quorvane-cli: cannot make a temporary folder for the page file\n";
    return kExitUsage;
  }

  TransportSettings transport;
  transport.origin = *origin;
  transport.caFile = caFile.string();

  const std::filesystem::path output = options.outputPath;
  const std::filesystem::path part = PartFileOf(output);
  JobSetup setup;
  setup.criteria = options.criteria;
  setup.outputPath = part;
  setup.pageFile = tempDir.Path() / "tmp.dat";
  setup.origin = *origin;
  setup.retries = options.retries.value_or(settings.retries);

  std::unique_ptr<HttpTransport> http = env.makeTransport(transport);
  ConsoleProgress progress(err, env.errIsTerminal, options.quiet);
  JobFlags localFlags;
  JobFlags& flags = env.flags != nullptr ? *env.flags : localFlags;
  RunRetrievalJob(setup, *http, progress, flags, env.pause);
  const JobReport& report = progress.Report();

  switch (report.errorKind) {
    case JobError::OutputNotCreated:
      err << "quorvane-cli: cannot create the output file " << report.error << "\n";
      break;
    case JobError::OutputWriteFailed:
      err << "quorvane-cli: cannot write the output file " << report.error << "\n";
      break;
    case JobError::Unexpected:
      err << "quorvane-cli: the run ended early on an unexpected error: " << report.error << "\n";
      break;
    case JobError::PageFile:
      err << "quorvane-cli: " << report.error << "\n";
      break;
    case JobError::None:
      break;
  }
  ReportLosses(report, options.criteria.sortChoice, err);

  int code = ExitCodeOf(report);
  if (Conclusive(code)) {
    std::error_code error;
    std::filesystem::rename(part, output, error);
    if (error) {
      err << "quorvane-cli: cannot replace " << output.string() << " with " << part.string() << ": "
          << error.message() << "\n";
      code = kExitOutputFailed;
    }
  }
  const std::string kept = std::to_string(report.rowsWritten) + " whole row(s) kept in " +
                           part.string() + "; " + output.string() + " was left as it was\n";
  if (options.quiet && (code == kExitRowsWritten || code == kExitNothingFound)) return code;
  switch (code) {
    case kExitRowsWritten:
      err << report.rowsWritten << " row(s) written to " << output.string() << "\n";
      break;
    case kExitNothingFound:
      err << "no business found; " << output.string() << " holds the header only\n";
      break;
    case kExitIncomplete:
      err << "incomplete: " << report.rowsWritten << " row(s) written to " << output.string()
          << ", but some of what the register listed was not retrieved (see the warnings)\n";
      break;
    case kExitSiteFailure:
      err << "the register could not be reached or answered with its failure page; " << kept;
      break;
    case kExitOutputFailed:
      err << kept;
      break;
    case kExitInterrupted:
      err << "interrupted: the business being fetched was dropped; " << kept;
      break;
    default:
      break;
  }
  return code;
}

}  // namespace qv::cli
