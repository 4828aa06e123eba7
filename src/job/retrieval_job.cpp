#include "job/retrieval_job.h"

#include <thread>

#include "job/output_file.h"
#include "platform/cp932.h"
#include "register/prefectures.h"
#include "register/search.h"

namespace qv {

std::string FormatStatusLine(const StatusSnapshot& status) {
  static const std::string tail = Cp932(" 件 取得中...");
  return status.statusTitle + " : " + std::to_string(status.processedRows) + "/" +
         std::to_string(status.prefectureTotal) + tail;
}

const std::string& KindName(RegistryKind kind) {
  static const std::string condominium = Cp932("マンション管理業者");
  static const std::string rental = Cp932("賃貸住宅管理業者");
  return kind == RegistryKind::MS ? condominium : rental;
}

void SleepPause(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

namespace {

// Removes the page file, clears the running flag and sends the end
// notification however the job body ends, so the front end always leaves its
// running state.
class EndNotifier {
 public:
  EndNotifier(const JobSetup& setup, JobObserver& observer, JobFlags& flags, JobReport& report)
      : setup_(setup), observer_(observer), flags_(flags), report_(report) {}
  ~EndNotifier() {
    std::error_code ignored;
    std::filesystem::remove(setup_.pageFile, ignored);
    report_.outcome = flags_.jobOutcome.load();
    report_.stopped = flags_.stopRequested.load();
    flags_.runningFlag = false;
    observer_.JobEnded(report_);
  }
  EndNotifier(const EndNotifier&) = delete;
  EndNotifier& operator=(const EndNotifier&) = delete;

 private:
  const JobSetup& setup_;
  JobObserver& observer_;
  JobFlags& flags_;
  JobReport& report_;
};

}  // namespace

void RunRetrievalJob(const JobSetup& setup, HttpTransport& http, JobObserver& observer,
                     JobFlags& flags, const Pause& pause) {
  flags.runningFlag = true;
  flags.jobOutcome = JobOutcome::NoRecords;

  JobReport report;
  EndNotifier notifier(setup, observer, flags, report);

  const SearchCriteria& criteria = setup.criteria;
  OutputFile output(setup.outputPath, flags.jobOutcome);
  if (!output.IsOpen()) {
    // Nothing is requested and no row is written anywhere else.
    report.error = output.OpenError();
    return;
  }

  report.outputOpened = true;
  try {
    output.WriteLine(CsvHeader(criteria.kind));

    const int prefectureCount = static_cast<int>(criteria.prefectures.size());
    observer.ResetProgress(prefectureCount);

    const std::string criteriaQuery = BuildCriteriaQuery(criteria);

    StatusSnapshot status;
    status.prefectureCount = prefectureCount;
    ScanCounters counters;
    ScanContext ctx{
        .http = http,
        .pageFile = setup.pageFile,
        .origin = setup.origin,
        .pause = pause,
        .stopRequested = flags.stopRequested,
        .jobOutcome = flags.jobOutcome,
        .output = output,
        .showStatus =
            [&] {
              status.processedRows = counters.processedRows;
              status.prefectureTotal = counters.prefectureTotal;
              observer.ShowStatus(status);
            },
        .counters = counters,
    };

    for (int position : criteria.prefectures) {
      ++status.prefectureIndex;
      status.statusTitle = KindName(criteria.kind) + " - " + PrefectureName(position);
      observer.StepProgress(status);
      SearchPrefecture(ctx, criteria.kind, PrefectureFormTail(criteriaQuery, position));
      if (flags.stopRequested) break;
    }

    report.failedPages = counters.failedPages;
    report.truncatedPrefectures = counters.truncatedPrefectures;
  } catch (const std::exception& error) {
    // Unexpected; the rows written so far stay in a properly closed file.
    report.error = error.what();
  }
  report.rowsWritten = output.RowsWritten();
  output.Close();
}

}  // namespace qv
