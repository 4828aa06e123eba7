// quorvane-cli's progress on stderr: on a terminal one updating line with the
// elapsed time, the rows done and the estimate of the time left; elsewhere a
// line per finished prefecture (done, failed, interrupted or not read) and, at most once a minute,
// a line with a timestamp, so that a scheduled run's log shows progress inside a big prefecture.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/cli_messages.h"
#include "job/retrieval_job.h"
#include "platform/console.h"

namespace qv::cli {

// The status line's figures: title, rows, elapsed time, rows done in the whole
// run and, once there is one, the estimate of the time left (UTF-8).
std::string ProgressLine(Language language, const StatusSnapshot& status);

// The local time as "YYYY-MM-DD hh:mm:ss".
std::string LocalTimestamp();

// The columns a terminal gives UTF-8 text: two for a wide (East Asian)
// character, one for any other.
std::size_t DisplayColumns(std::string_view utf8);

class ConsoleProgress final : public JobObserver {
 public:
  static constexpr std::chrono::minutes kLogInterval{1};

  // With LineRedraw::None the progress is logged line by line. `flags` are
  // the job's: a prefecture's line tells from them whether the register
  // failed during it or before it.
  ConsoleProgress(std::ostream& err, LineRedraw redraw, bool quiet, Language language,
                  const JobFlags& flags, std::function<std::string()> timestamp = LocalTimestamp);

  void ResetProgress(int) override {}
  void StepProgress(const StatusSnapshot& status) override;
  void ShowStatus(const StatusSnapshot& status) override;
  void JobEnded(const JobReport& report) override;

  const JobReport& Report() const { return report_; }

 private:
  void Show(const std::string& line);
  void FlushPrefectureLine(bool stopped);
  void LogIfDue(const StatusSnapshot& status);

  std::ostream& err_;
  LineRedraw redraw_;
  bool terminal_;
  std::size_t shownColumns_ = 0;  // of the line on screen
  bool quiet_;
  Language language_;
  const JobFlags& flags_;
  std::function<std::string()> timestamp_;
  bool failedBefore_ = false;  // the register had failed when this prefecture started
  bool shown_ = false;
  std::string prefix_;
  std::optional<StatusSnapshot> last_;
  std::chrono::milliseconds lastLogged_{0};
  JobReport report_;
};

}  // namespace qv::cli
