/*
 * Turns the job's status snapshots into stderr text in one of two modes, chosen by the redraw
 * setting. On a terminal each snapshot redraws a single line. Elsewhere each prefecture gets a
 * closing line, and a long prefecture also gets a timestamped line at most once per interval.
 * StepProgress closes the previous prefecture before starting the next, ShowStatus stores the
 * latest snapshot that the closing line reads, and JobEnded closes the last one. The job's outcome
 * flag, read at each prefecture's start and end, decides whether a closing line says failed or not
 * read.
 */
#include "cli/console_progress.h"

#include <cstdio>
#include <ctime>

#include "platform/cp932.h"

namespace qv::cli {

std::string ProgressLine(Language language, const StatusSnapshot& status) {
  const std::string title = Cp932ToUtf8(status.statusTitle);
  const std::string rows = std::to_string(status.processedRows);
  const std::string total = TotalText(status.prefectureTotal);
  const std::string elapsed = FormatDuration(status.elapsed);
  const std::string done = std::to_string(status.rowsDone);
  // Before an estimate exists, only five figures are filled; the other message takes the formatted
  // time left as a sixth.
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
  // Stays empty, so an empty string is returned, when localtime gives null; the format fills 19
  // characters plus the terminator.
  char text[32] = "";
  if (local != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

std::size_t DisplayColumns(std::string_view utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length and its mask keeps the payload bits. For U+6771
    // (bytes E6 9D B1), 0xE6 gives length 3 and 0xE6 & 0x0F = 6; then (6 << 6) | 0x1D = 0x19D and
    // (0x19D << 6) | 0x31 = 0x6771, which falls in 0x2E80–0xA4CF and counts 2.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    // A sequence cut short at the end of the text is decoded from the bytes that are present.
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
    columns += wide ? 2 : 1;
  }
  return columns;
}

ConsoleProgress::ConsoleProgress(std::ostream& err, LineRedraw redraw, bool quiet,
                                 Language language, const JobFlags& flags,
                                 std::function<std::string()> timestamp)
    : err_(err),
      redraw_(redraw),
      terminal_(redraw != LineRedraw::None),
      quiet_(quiet),
      language_(language),
      flags_(flags),
      timestamp_(std::move(timestamp)) {}

void ConsoleProgress::StepProgress(const StatusSnapshot& status) {
  // Closes the previous prefecture first, so its line still reads that prefecture's failedBefore_
  // and snapshot.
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
  // Ends the redrawn line, so whatever is written after the run starts on a line of its own.
  if (terminal_ && shown_) err_ << '\n';
  err_.flush();
}

void ConsoleProgress::Show(const std::string& line) {
  if (quiet_) return;
  if (redraw_ == LineRedraw::EraseSequence) {
    err_ << "\r\x1b[K" << line << std::flush;
  } else {
    // Spaces over what the shorter line leaves of the one before.
    const std::size_t columns = DisplayColumns(line);
    // A 40-column line replaced by a 35-column one gets 5 spaces. The EraseSequence branch clears
    // to the line's end instead, so it keeps no count.
    const std::size_t blanks = shownColumns_ > columns ? shownColumns_ - columns : 0;
    err_ << '\r' << line << std::string(blanks, ' ') << std::flush;
    shownColumns_ = columns;
  }
  shown_ = true;
}

// A prefecture's closing line says how it ended: done, failed (the register's
// failure came during it), not read (it came before), or interrupted by a
// stop before its rows were all read.
void ConsoleProgress::FlushPrefectureLine(bool stopped) {
  if (!terminal_ && !quiet_ && last_) {
    const std::string title = Cp932ToUtf8(last_->statusTitle);
    const std::string rows = std::to_string(last_->processedRows);
    const std::string total = TotalText(last_->prefectureTotal);
    const bool failed = flags_.jobOutcome.load() == JobOutcome::SiteFailure;
    // A total of 0 never counts as all read, so a stop then says interrupted.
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
  // Cleared even when nothing is written, so JobEnded after a step does not close the same
  // prefecture twice.
  last_.reset();
}

void ConsoleProgress::LogIfDue(const StatusSnapshot& status) {
  // lastLogged_ starts at zero, so the first line comes once elapsed reaches a minute: at 59 s
  // nothing, at 60 s a line, and the next at 120 s or later.
  if (quiet_ || status.elapsed - lastLogged_ < kLogInterval) return;
  lastLogged_ = status.elapsed;
  err_ << prefix_ << timestamp_() << ' ' << ProgressLine(language_, status) << '\n' << std::flush;
}

}  // namespace qv::cli
