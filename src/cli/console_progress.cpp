#include "cli/console_progress.h"

#include <cstdio>
#include <ctime>

#include "platform/cp932.h"

namespace qv::cli {

std::string ProgressLine(Language language, const StatusSnapshot& status) {
  const std::string title = Cp932ToUtf8(status.statusTitle);
  const std::string rows = std::to_string(status.processedRows);
  const std::string total = std::to_string(status.prefectureTotal);
  const std::string elapsed = FormatDuration(status.elapsed);
  const std::string done = std::to_string(status.rowsDone);
  if (!status.timeLeft) {
    return Say(language, Message::ProgressNoEstimate, {title, rows, total, elapsed, done});
  }
  return Say(language, Message::Progress,
             {title, rows, total, elapsed, done, FormatDuration(*status.timeLeft)});
}

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  // Only the job's thread writes progress, so the shared result of
  // std::localtime is read by one thread at a time.
  const std::tm* local = std::localtime(&now);
  char text[32] = "";
  if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

ConsoleProgress::ConsoleProgress(std::ostream& err, bool terminal, bool quiet, Language language,
                                 const JobFlags& flags, std::function<std::string()> timestamp)
    : err_(err),
      terminal_(terminal),
      quiet_(quiet),
      language_(language),
      flags_(flags),
      timestamp_(std::move(timestamp)) {}

void ConsoleProgress::StepProgress(const StatusSnapshot& status) {
  FlushPrefectureLine(false);
  failedBefore_ = flags_.jobOutcome.load() == JobOutcome::SiteFailure;
  last_ = status;  // a prefecture stopped during its search gets its line too
  prefix_ = "[" + std::to_string(status.prefectureIndex) + "/" +
            std::to_string(status.prefectureCount) + "] ";
  if (terminal_) Show(prefix_ + Cp932ToUtf8(status.statusTitle));
}

void ConsoleProgress::ShowStatus(const StatusSnapshot& status) {
  last_ = status;
  if (terminal_) {
    Show(prefix_ + ProgressLine(language_, status));
  } else {
    LogIfDue(status);
  }
}

void ConsoleProgress::JobEnded(const JobReport& report) {
  report_ = report;
  FlushPrefectureLine(report.stopped);
  if (terminal_ && shown_) err_ << '\n';
  err_.flush();
}

void ConsoleProgress::Show(const std::string& line) {
  if (quiet_) return;
  err_ << "\r\x1b[K" << line << std::flush;
  shown_ = true;
}

// A prefecture's closing line says how it ended: done, failed (the register's
// failure came during it), not read (it came before), or interrupted by a
// stop before its rows were all read.
void ConsoleProgress::FlushPrefectureLine(bool stopped) {
  if (!terminal_ && !quiet_ && last_) {
    const std::string title = Cp932ToUtf8(last_->statusTitle);
    const std::string rows = std::to_string(last_->processedRows);
    const std::string total = std::to_string(last_->prefectureTotal);
    const bool failed = flags_.jobOutcome.load() == JobOutcome::SiteFailure;
    const bool allRead =
        last_->prefectureTotal > 0 && last_->processedRows >= last_->prefectureTotal;
    std::string line;
    if (failedBefore_) {
      line = Say(language_, Message::PrefectureNotRead, {title});
    } else if (failed) {
      line = Say(language_, Message::PrefectureFailed, {title});
    } else if (stopped && !allRead) {
      line = Say(language_, Message::PrefectureInterrupted, {title, rows, total});
    } else {
      line = Say(language_, Message::PrefectureDone, {title, rows, total});
    }
    err_ << prefix_ << line << '\n' << std::flush;
  }
  last_.reset();
}

void ConsoleProgress::LogIfDue(const StatusSnapshot& status) {
  if (quiet_ || status.elapsed - lastLogged_ < kLogInterval) return;
  lastLogged_ = status.elapsed;
  err_ << prefix_ << timestamp_() << ' ' << ProgressLine(language_, status) << '\n' << std::flush;
}

}  // namespace qv::cli
