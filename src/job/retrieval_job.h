// One retrieval, from the criteria to the finished CSV file.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "job/job_losses.h"
#include "job/resume_file.h"
#include "job/time_left.h"
#include "platform/https/transport.h"
#include "platform/record_file.h"
#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

// What the front end sees of a running job's progress, handed over by value.
struct StatusSnapshot {
  std::string statusTitle;  // CP932: kind name + " - " + prefecture name
  int processedRows = 0;
  int prefectureTotal = 0;
  int prefectureIndex = 0;  // 1-based among the chosen prefectures
  int prefectureCount = 0;
  std::chrono::milliseconds elapsed{0};  // since the job started
  int rowsDone = 0;                      // result rows handled in the whole job
  // The estimate of the time left; absent until a count is known.
  std::optional<std::chrono::milliseconds> timeLeft;
};

// A prefecture's total as the front ends show it: a count that could not be
// read is no number of businesses and shows as "?".
std::string TotalText(int prefectureTotal);

// The status line: title + " : " + rows + "/" + total + " 件 取得中..." (CP932).
std::string FormatStatusLine(const StatusSnapshot& status);

// The kind's name for the status line (CP932).
const std::string& KindName(RegistryKind kind);

// What ended a job early on a fault of its own (not the register's).
enum class JobError {
  None,
  OutputNotCreated,   // the output file could not be created; nothing was requested
  OutputWriteFailed,  // a write or the close of the output failed; the job ended there
  PageFile,           // the page file could not be created or written; the job ended there
  Unexpected,         // any other error that ended the job early
};

struct JobReport {
  JobOutcome outcome = JobOutcome::NoRecords;
  int rowsWritten = 0;
  int splitPrefectures = 0;  // prefectures read in registration-number ranges
  // What the register listed and the job did not retrieve.
  JobLosses losses;
  // The rows counted as OfficesNotListed, each with its business and office
  // (CP932 texts), in the order met.
  std::vector<UnlistedOffice> unlistedOffices;
  // The rows written without what a detail page that failed would have given
  // them (counted as PagesFailed), as appended.
  std::vector<CompanyRecord> rowsWithFailedPages;
  // One entry per prefecture searched, in the order searched.
  std::vector<PrefectureTally> tallies;
  bool stopped = false;       // a stop request ended the job early
  bool outputOpened = false;  // false: nothing was requested
  // What cut the job short, and its text: for the output file its path and
  // the system's reason. None and empty after a normal end or a stop.
  JobError errorKind = JobError::None;
  std::string error;
  std::error_code errorCode;  // the system's reason for a fault with the output file, if known
  // Why the first page or search that failed (after its retries) failed, e.g.
  // "connection refused (https://…): …". Empty when none failed.
  std::string firstFailure;
  TransferFailure firstFailureKind = TransferFailure::None;  // its kind, None when none failed
  long firstFailureStatus = 0;                               // its HTTP status, 0 when none came
  // Why the register first failed a search, or was found down while detail
  // pages were read: that transfer's failure, or None when it answered with
  // its failure page.
  TransferFailure siteFailureKind = TransferFailure::None;
  long siteFailureStatus = 0;
  // What the register answered that search with when it was none of its
  // answers to a search (UTF-8, e.g. "\"メンテナンス中\""); empty otherwise.
  std::string siteFailurePage;

  // Something the register listed was not retrieved.
  bool Incomplete() const { return !losses.Empty(); }
};

// The front end's side of a job. Each call is a synchronous hand-over: the
// worker waits until it returns, so the front end may read anything the call
// passes without locking.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void ResetProgress(int prefectureCount) = 0;
  virtual void StepProgress(const StatusSnapshot& status) = 0;
  virtual void ShowStatus(const StatusSnapshot& status) = 0;
  // The job's last act; `runningFlag` is already false.
  virtual void JobEnded(const JobReport& report) = 0;
};

// State shared between the job and the front end without locks.
struct JobFlags {
  std::atomic<bool> runningFlag{false};
  std::atomic<JobOutcome> jobOutcome{JobOutcome::NoRecords};
  std::atomic<bool> stopRequested{false};
};

struct JobSetup {
  SearchCriteria criteria;
  std::filesystem::path outputPath;
  std::filesystem::path pageFile;
  std::string origin;  // "https://host[:port]"
  int retries = 2;     // how often a transfer that may succeed later is tried again
  // Going on with what an interrupted run wrote at outputPath: its whole rows
  // stay, the result rows they stand for are not fetched again.
  std::optional<ResumePoint> resume;
  // The file at outputPath, already created (or reopened to resume) and held
  // by the caller past the job's end; null: the job creates outputPath itself.
  RecordFile* heldOutput = nullptr;
  // The clock the estimate of the time left reads.
  SteadyClock clock = [] { return std::chrono::steady_clock::now(); };
};

// Runs the whole job on the calling thread, ending with observer.JobEnded().
void RunRetrievalJob(const JobSetup& setup, HttpTransport& http, JobObserver& observer,
                     JobFlags& flags, const Pause& pause);

// The pause the shipped programs use: a plain sleep.
void SleepPause(std::chrono::milliseconds duration);

}  // namespace qv
