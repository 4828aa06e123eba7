// What the page scanners need from the running job. The job owns every piece;
// the scanners run on the job's worker thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/pause.h"
#include "common/user_agents.h"
#include "platform/https/transport.h"
#include "register/criteria.h"
#include "register/detail_page_cache.h"

namespace qv {

// One output row: the fields of its kind in header order (16 for MS, 15 for CT).
using CompanyRecord = std::vector<std::string>;

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Writes the row (and marks the job as having written records).
  virtual void AppendCompanyRecord(const CompanyRecord& record) = 0;
};

// A result row whose office its business's office page does not list (CP932).
struct UnlistedOffice {
  std::string businessId;
  std::string tradeName;  // from the summary page; empty when it gave none
  std::string officeName;

  bool operator==(const UnlistedOffice&) const = default;
};

// How a search failed: the transfer's failure kind and status, or the
// register's failure page (kind None), or a page that was none of its answers.
struct SearchFailure {
  TransferFailure kind = TransferFailure::None;
  long status = 0;
  bool unrecognisedPage = false;

  bool operator==(const SearchFailure&) const = default;
};

// A row made while the register may be down: written once the next detail
// page shows it is not, dropped (and so read by a resumed run) once it shows
// it is.
struct HeldRow {
  CompanyRecord record;
  bool pageFailed = false;
};

// A detail page that failed as a register out of reach fails it: how, the
// business it was of, and the failed pages counted before it.
struct OutOfReachFailure {
  TransferFailure failure = TransferFailure::None;
  std::string businessId;
  int failedPagesBefore = 0;
};

// Counters the scanners keep for the job and its status line.
struct ScanCounters {
  int prefectureTotal = 0;  // what the result page announced; -1 unreadable
  int processedRows = 0;    // result rows handled in this prefecture
  int failedPages = 0;      // detail pages that could not be fetched or read (whole job)
  // The rows written without what a failed detail page would have given them
  // (whole job, as appended).
  std::vector<CompanyRecord> rowsWithFailedPages;
  std::vector<UnlistedOffice> unlistedOffices;  // whole job, in the order met
  int truncatedPrefectures = 0;                 // prefectures whose total exceeded the rows walked

  // How the current prefecture's search went beyond its rows; reset with
  // the two counters above when its search starts.
  bool searchFailed = false;       // no answer, or the register's failure page
  bool countUnreadable = false;    // a count line whose number could not be read
  bool truncated = false;          // more matches announced than the page listed
  int unreadableRows = 0;          // result rows without a readable identifier
  int splitPrefectures = 0;        // prefectures read in registration-number ranges
  long long rowsNotRetrieved = 0;  // announced rows that no range search listed
  std::string firstFailure;        // why the first page or search failed; empty: none did
  TransferFailure firstFailureKind = TransferFailure::None;  // and its kind
  long firstFailureStatus = 0;                               // and its HTTP status, if any
  // Why the register first failed a search, or was found down while detail
  // pages were read: the transfer's failure, or None for its failure page.
  TransferFailure siteFailureKind = TransferFailure::None;
  long siteFailureStatus = 0;
  // What the register answered that search with when it was no result page
  // (UTF-8, see DescribePage); empty otherwise.
  std::string siteFailurePage;
  // How the last search failed; none when it did not.
  std::optional<SearchFailure> lastSearchFailure;
  // Two searches in a row failed the same way, or two detail pages as a
  // register out of reach fails them: the register is down, and nothing more
  // is asked of it.
  bool registerDown = false;
  // The last detail page failed as a register out of reach fails it (see
  // OutOfReach); none when it did not. A page of another business tells
  // whether the register is down, and until then the rows since are held
  // back (see HeldRow), not written.
  std::optional<OutOfReachFailure> outOfReach;
  std::vector<HeldRow> heldRows;
  int requestsSent = 0;  // searches and pages asked for (whole job)
  // What the result page being walked still holds: its rows not handled yet,
  // and the requests and pauses their detail pages cost when every fetch
  // succeeds.
  int listedRowsLeft = 0;
  int listedRequestsLeft = 0;
  std::chrono::milliseconds listedPauseLeft{0};
};

// Rows an interrupted run already wrote, by business identifier and office
// name, with how many times each was written.
using WrittenRows = std::map<std::pair<std::string, std::string>, int>;

struct ScanContext {
  HttpTransport& http;
  std::filesystem::path pageFile;
  std::string origin;  // "https://host[:port]"
  Pause pause;
  const std::atomic<bool>& stopRequested;
  std::atomic<JobOutcome>& jobOutcome;
  RecordSink& output;
  std::function<void()> showStatus;  // synchronous hand-over to the front end
  ScanCounters& counters;
  DetailPageCache pageCache{};
  int retries = 0;  // how often a transient failure is tried again
  // Result rows not to fetch again: each one listed here is passed over once.
  WrittenRows alreadyWritten{};
  // The draw of the GETs' browser identification texts.
  std::reference_wrapper<AgentSequence> agents = AgentSequence::ProcessWide();

  bool StopRequested() const { return stopRequested.load(); }
};

}  // namespace qv
