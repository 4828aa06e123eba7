// The register's search form and its result page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

inline constexpr int kRowsPerPage = 1000;

std::string_view SearchPath(RegistryKind kind);  // "/TAKKEN/mansionKensaku.do" ...

// Form encoding of CP932 bytes: A-Z a-z 0-9 and !$'()*-.@_ kept, space as "+",
// every other byte as %xx (lowercase hex).
std::string EncodeFormText(std::string_view cp932);

// Every form field but the page selector and the prefecture fields.
std::string BuildCriteriaQuery(const SearchCriteria& criteria, int rowsPerPage = kRowsPerPage);

// criteria query + "&sv_kenCode=" + code + "&kenCode=" + code
std::string PrefectureFormTail(const std::string& criteriaQuery, int position);

// Page selector + form tail: the complete body of one prefecture's search.
std::string BuildSearchBody(const std::string& formTail);

// Pass 1 over a result page: the announced count, or the failure marker.
struct CountScan {
  int total = 0;  // 0 when none announced, -1 when the count text is not a number
  bool siteFailure = false;
  bool countLine = false;   // a count line was found
  bool unreadable = false;  // a count line is there, but its number is not a count
};
CountScan ScanResultCount(const std::vector<std::string>& lines,
                          const std::atomic<bool>& stopRequested);

// What an answer to a search that has neither a count line nor the failure
// marker was (see DescribePage); empty for a result page or the failure page.
std::string NotAResultPage(const std::vector<std::string>& lines);

// One result row of the result page.
struct ResultRow {
  std::string businessId;  // empty: the row is counted but not fetched
  std::string officeName;
};

// Resets the counters of the prefecture about to be searched.
void StartPrefecture(ScanCounters& counters);

// Counts the current prefecture as truncated, once.
void CountTruncated(ScanCounters& counters);

// One posted search, its page in memory.
struct PostedSearch {
  std::vector<std::string> lines;
  CountScan count;
  int listedRows = 0;             // result rows on the page
  std::vector<ResultRow> listed;  // and what they list
};

// Posts one search and reads its count. False when this search failed (the
// job's outcome and the prefecture's counters then say so) or a stop came.
bool PostSearch(ScanContext& ctx, RegistryKind kind, const std::string& formTail,
                PostedSearch& search);

// Walks at most `rows` result rows of a posted page, reading the detail pages
// of each row with an identifier. False when the page ended first. It ends
// early when the register is found down while it reads them; rows held back
// until a detail page told whether it was are written before it returns.
bool WalkResultRows(ScanContext& ctx, RegistryKind kind, const PostedSearch& search, int rows);

// Posts the search for one prefecture, reads the count and walks the result
// rows, reading the detail pages of each row with an identifier.
void SearchPrefecture(ScanContext& ctx, RegistryKind kind, const std::string& formTail);

}  // namespace qv
