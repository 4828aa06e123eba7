// Reading every business a prefecture lists, also past the register's limit
// of rows per search.
#pragma once

#include <optional>

#include "register/criteria.h"
#include "register/scan_context.h"

namespace qv {

// Registration numbers the search form takes: at most seven digits.
inline constexpr long kHighestLicenseNo = 9'999'999;

struct LicenseRange {
  long from = 0;
  long to = kHighestLicenseNo;
};

// The range the user's bounds give (an empty bound is open); nullopt when a
// bound is not a number of at most seven digits.
std::optional<LicenseRange> UserLicenseRange(const SearchCriteria& criteria);

// Searches one prefecture and reads every row it lists. When the register
// lists fewer rows than it announces, the prefecture is searched again in
// registration-number ranges within the user's bounds, each range split in two
// until its search lists every match it announces, and the ranges are read in
// ascending order (descending for sort choice 1). A range of one number that
// still lists too few is counted as truncated; announced rows that no range
// listed are counted as not retrieved. After the register's failure page
// each prefecture is searched once and never split; once two searches in a
// row failed the same way, it is not searched at all.
void RetrievePrefecture(ScanContext& ctx, const SearchCriteria& criteria, int position);

}  // namespace qv
