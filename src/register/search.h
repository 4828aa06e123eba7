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
  bool unreadable = false;  // a count line is there, but its number is not a count
};
CountScan ScanResultCount(const std::vector<std::string>& lines,
                          const std::atomic<bool>& stopRequested);

// One result row of the result page.
struct ResultRow {
  std::string businessId;  // empty: the row is counted but not fetched
  std::string officeName;
};

// Posts the search for one prefecture, reads the count and walks the result
// rows, reading the detail pages of each row with an identifier.
void SearchPrefecture(ScanContext& ctx, RegistryKind kind, const std::string& formTail);

}  // namespace qv
