/*
 * Runs one retrieval job from start to finish. It opens the output (fresh, resumed or held by the
 * caller), writes the header when one is needed, and searches each chosen prefecture in turn
 * through RetrievePrefecture, recording what each one gave and lost in a JobReport. Progress and
 * status reach the observer through the ScanContext callbacks, which share the job-wide
 * ScanCounters with the search code. Errors inside the loop are caught and stored in the report.
 * On every exit, EndNotifier removes the page file and hands the report to the observer's
 * JobEnded.
 */
#include "job/retrieval_job.h"

#include <algorithm>
#include <thread>

#include "job/output_file.h"
#include "platform/cp932.h"
#include "register/page_fetch.h"
#include "register/prefecture_search.h"
#include "register/prefectures.h"

namespace qv {

std::string TotalText(int prefectureTotal) {
  // A negative total means the register's count is not known, and it is shown as "?".
  return prefectureTotal < 0 ? "?" : std::to_string(prefectureTotal);
}

std::string FormatStatusLine(const StatusSnapshot& status) {
  // Converted to CP932 once and reused for every status line.
  static const std::string tail = Cp932(" 件 取得中...");
  return status.statusTitle + " : " + std::to_string(status.processedRows) + "/" +
         TotalText(status.prefectureTotal) + tail;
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
  // Locals are destroyed in reverse order, so by this point `output`, `counters` and the stop-flag
  // lease are already gone, while `report` is still alive. The running flag is cleared before
  // JobEnded, so the observer already sees the job as not running.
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

// What the prefecture just searched gave and lost; `before` holds the
// job-wide counters as they stood when its search began.
void TakeStockOfPrefecture(int position, bool afterFailure, const ScanCounters& counters,
                           const ScanCounters& before, int rowsWritten, std::size_t bytesReplaced,
                           JobReport& report) {
  PrefectureTally tally{.position = position,
                        .announced = counters.prefectureTotal,
                        .resultRows = counters.processedRows,
                        .rowsWritten = rowsWritten};
  // Rows without a readable identifier count as not retrieved. With 120 announced, 100 processed
  // and 5 unreadable, read is 95 and 25 rows are not retrieved. An unknown (negative) total gives
  // 0 through max.
  const int read = counters.processedRows - counters.unreadableRows;
  tally.rowsNotRetrieved = std::max(0, tally.announced - read);
  report.tallies.push_back(tally);

  JobLosses& losses = report.losses;
  // If the register was already down before this prefecture started, only the fact that it was not
  // read is noted.
  if (afterFailure) {
    losses.Note(LossKind::NotReadAfterFailure, position, 1);
    return;
  }
  if (counters.searchFailed) losses.Note(LossKind::PrefectureFailed, position, 1);
  // Its rows stopped being read when the register went down.
  if (counters.registerDown && !before.registerDown && !counters.searchFailed) {
    losses.Note(LossKind::NotReadAfterFailure, position, 1);
  }
  if (counters.countUnreadable) losses.Note(LossKind::CountUnreadable, position, 1);
  if (counters.truncated) losses.Note(LossKind::PrefectureCut, position, 1);
  // The counters that run across the whole job are taken against `before`, so only this
  // prefecture's share is noted.
  losses.Note(LossKind::RowsNotListed, position,
              static_cast<int>(counters.rowsNotRetrieved - before.rowsNotRetrieved));
  losses.Note(LossKind::RowsWithoutIdentifier, position, counters.unreadableRows);
  losses.Note(LossKind::PagesFailed, position, counters.failedPages - before.failedPages);
  losses.Note(LossKind::OfficesNotListed, position,
              static_cast<int>(counters.unlistedOffices.size() - before.unlistedOffices.size()));
  losses.Note(LossKind::BytesReplaced, position, static_cast<int>(bytesReplaced));
}

// Hands the job's stop flag to the transport for the length of the job, so a
// stop request also ends the transfer in progress.
class StopFlagLease {
 public:
  StopFlagLease(HttpTransport& http, const std::atomic<bool>& stopRequested) : http_(http) {
    http_.SetStopFlag(&stopRequested);
  }
  // Set back to null on any exit, exceptions included.
  ~StopFlagLease() { http_.SetStopFlag(nullptr); }
  StopFlagLease(const StopFlagLease&) = delete;
  StopFlagLease& operator=(const StopFlagLease&) = delete;

 private:
  HttpTransport& http_;
};

}  // namespace

void RunRetrievalJob(const JobSetup& setup, HttpTransport& http, JobObserver& observer,
                     JobFlags& flags, const Pause& pause) {
  flags.runningFlag = true;
  flags.jobOutcome = JobOutcome::NoRecords;

  JobReport report;
  EndNotifier notifier(setup, observer, flags, report);

  const SearchCriteria& criteria = setup.criteria;
  const std::uint64_t keepBytes = setup.resume ? setup.resume->wholeBytes : 0;
  const int rowsKept = setup.resume ? setup.resume->rows : 0;
  // A held file is chosen over a resume, and a resume over a fresh file.
  OutputFile output =
      setup.heldOutput != nullptr
          ? OutputFile(*setup.heldOutput, setup.outputPath, keepBytes, rowsKept, flags.jobOutcome)
      : setup.resume ? OutputFile(setup.outputPath, keepBytes, rowsKept, flags.jobOutcome)
                     : OutputFile(setup.outputPath, flags.jobOutcome);
  if (!output.IsOpen()) {
    // Nothing is requested and no row is written anywhere else.
    report.errorKind = JobError::OutputNotCreated;
    report.error = output.OpenError();
    report.errorCode = output.OpenErrorCode();
    return;
  }

  report.outputOpened = true;
  StopFlagLease stopLease(http, flags.stopRequested);
  ScanCounters counters;
  try {
    // The header is written for a new file, and for a resumed one whose header was never whole;
    // that file has been cut back to zero bytes.
    if (!setup.resume || setup.resume->wholeBytes == 0) output.WriteLine(CsvHeader(criteria.kind));

    const int prefectureCount = static_cast<int>(criteria.prefectures.size());
    observer.ResetProgress(prefectureCount);

    StatusSnapshot status;
    status.prefectureCount = prefectureCount;
    TimeLeftEstimate estimate(setup.clock, prefectureCount);
    // Works out the elapsed time, the rows done and the time left from the shared counters; it is
    // called when a prefecture starts and on each status update.
    auto takeStock = [&] {
      const PrefectureWork work{.rowsDone = counters.processedRows,
                                .total = counters.prefectureTotal,
                                .listedRowsLeft = counters.listedRowsLeft,
                                .listedRequestsLeft = counters.listedRequestsLeft,
                                .listedPauseLeft = counters.listedPauseLeft,
                                .requestsSent = counters.requestsSent};
      status.elapsed = estimate.Elapsed();
      status.rowsDone = estimate.RowsDone(work);
      status.timeLeft = estimate.Left(work);
    };
    ScanContext ctx{
        .http = http,
        .pageFile = setup.pageFile,
        .origin = setup.origin,
        .pause =
            [&](std::chrono::milliseconds duration) {
              pause(duration);
              estimate.PauseTaken(duration);
            },
        .stopRequested = flags.stopRequested,
        .jobOutcome = flags.jobOutcome,
        .output = output,
        .showStatus =
            [&] {
              status.processedRows = counters.processedRows;
              status.prefectureTotal = counters.prefectureTotal;
              takeStock();
              observer.ShowStatus(status);
            },
        .counters = counters,
        .retries = setup.retries,
    };
    // The (business, office) pairs the resumed file already holds go to the search with the
    // context.
    if (setup.resume) ctx.alreadyWritten = setup.resume->written;

    for (int position : criteria.prefectures) {
      ++status.prefectureIndex;
      status.statusTitle = KindName(criteria.kind) + " - " + PrefectureName(position);
      estimate.StartPrefecture();
      // The counts for each prefecture are reset before StepProgress, so the new prefecture's
      // status starts at 0/0.
      counters.processedRows = status.processedRows = 0;
      counters.prefectureTotal = status.prefectureTotal = 0;
      takeStock();
      observer.StepProgress(status);
      // Read before the search, so it tells whether an earlier prefecture left the job in
      // SiteFailure.
      const bool afterFailure = flags.jobOutcome.load() == JobOutcome::SiteFailure;
      // These snapshots of the job-wide counters and the output's totals let TakeStockOfPrefecture
      // receive only this prefecture's differences.
      const ScanCounters before = counters;
      const int rowsBefore = output.RowsWritten();
      const std::size_t bytesReplacedBefore = output.BytesReplaced();
      RetrievePrefecture(ctx, criteria, position);
      estimate.EndPrefecture(counters.processedRows);
      TakeStockOfPrefecture(position, afterFailure, counters, before,
                            output.RowsWritten() - rowsBefore,
                            output.BytesReplaced() - bytesReplacedBefore, report);
      // The break comes after taking stock, so a prefecture cut short by a stop still gets its
      // tally and losses.
      if (flags.stopRequested) break;
    }
    // Reached only when no exception was thrown; Close can itself throw OutputWriteError, which is
    // caught below.
    output.Close();
  } catch (const PageFileError& error) {
    // Nothing can be fetched any more; the rows written so far stay whole.
    report.errorKind = JobError::PageFile;
    report.error = error.what();
  } catch (const OutputWriteError& error) {
    // The rows written before stay whole; nothing more can be written.
    report.errorKind = JobError::OutputWriteFailed;
    report.error = error.what();
    report.errorCode = error.Code();
  } catch (const std::exception& error) {
    report.errorKind = JobError::Unexpected;
    report.error = error.what();
  } catch (...) {
    report.errorKind = JobError::Unexpected;
    report.error = "unknown error";
  }
  // Copied on every path after the try, so the report of a failed job still holds what was
  // gathered up to the failure.
  report.splitPrefectures = counters.splitPrefectures;
  report.unlistedOffices = counters.unlistedOffices;
  report.rowsWithFailedPages = counters.rowsWithFailedPages;
  report.firstFailure = counters.firstFailure;
  report.firstFailureKind = counters.firstFailureKind;
  report.firstFailureStatus = counters.firstFailureStatus;
  report.siteFailureKind = counters.siteFailureKind;
  report.siteFailureStatus = counters.siteFailureStatus;
  report.siteFailurePage = counters.siteFailurePage;
  // This includes the rows a resumed run kept, since the output started counting at rowsKept.
  report.rowsWritten = output.RowsWritten();
  // After an error the file is closed when `output` goes; every row in it was
  // written whole.
}

}  // namespace qv
