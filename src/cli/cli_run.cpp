#include "cli/cli_run.h"

#include <system_error>

#include "cli/cli_options.h"
#include "common/register_settings.h"
#include "platform/cp932.h"
#include "platform/temp_folder.h"

namespace qv::cli {

namespace {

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

void ReportLosses(const JobReport& report, std::ostream& err) {
  if (report.failedPages > 0) {
    err << "warning: " << report.failedPages
        << " detail page(s) could not be fetched; their rows have empty fields\n";
  }
  if (report.truncatedPrefectures > 0) {
    err << "warning: " << report.truncatedPrefectures
        << " prefecture(s) announced more matches than their result page listed (the register "
           "lists at most 1000 per search); the rest were not retrieved\n";
  }
}

int ExitCodeOf(const JobReport& report) {
  if (!report.outputOpened) return kExitUsage;
  if (report.stopped) return kExitInterrupted;
  if (report.outcome == JobOutcome::SiteFailure) return kExitSiteFailure;
  return report.outcome == JobOutcome::RecordsWritten ? kExitRowsWritten : kExitNothingFound;
}

}  // namespace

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

  PrivateTempFolder tempDir;
  if (tempDir.Path().empty()) {
    err << "quorvane-cli: cannot make a temporary folder for the page file\n";
    return kExitUsage;
  }

  TransportSettings transport;
  transport.origin = *origin;
  transport.caFile = options.caFile.value_or(settings.caFile);

  JobSetup setup;
  setup.criteria = options.criteria;
  setup.outputPath = options.outputPath;
  setup.pageFile = tempDir.Path() / "tmp.dat";
  setup.origin = *origin;

  std::unique_ptr<HttpTransport> http = env.makeTransport(transport);
  ConsoleProgress progress(err, env.errIsTerminal, options.quiet);
  JobFlags localFlags;
  JobFlags& flags = env.flags != nullptr ? *env.flags : localFlags;
  RunRetrievalJob(setup, *http, progress, flags, env.pause);
  const JobReport& report = progress.Report();

  if (!report.error.empty()) {
    err << "quorvane-cli: " << (report.outputOpened ? "" : "cannot write the output file ")
        << report.error << "\n";
  }
  ReportLosses(report, err);
  int code = ExitCodeOf(report);
  if (options.quiet && (code == kExitRowsWritten || code == kExitNothingFound)) return code;
  switch (code) {
    case kExitRowsWritten:
      err << report.rowsWritten << " row(s) written to " << options.outputPath << "\n";
      break;
    case kExitNothingFound:
      err << "no business found; " << options.outputPath << " holds the header only\n";
      break;
    case kExitSiteFailure:
      err << "the register could not be reached or answered with its failure page; "
          << report.rowsWritten << " row(s) written to " << options.outputPath << "\n";
      break;
    case kExitInterrupted:
      err << "interrupted; " << report.rowsWritten << " whole row(s) written to "
          << options.outputPath << " (the row being read when the stop came is not written)\n";
      break;
    default:
      break;
  }
  return code;
}

}  // namespace qv::cli
