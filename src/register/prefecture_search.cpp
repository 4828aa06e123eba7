#include "register/prefecture_search.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>

#include "common/text.h"
#include "register/search.h"

namespace qv {

namespace {

std::optional<long> Bound(std::string_view text, long open) {
  text = Trim(text);
  if (text.empty()) return open;
  if (text.size() > 7) return std::nullopt;
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Searches a range may cost. Each split search of a range that lists a full
// page lists rows no other range at its depth lists, so a register whose
// counts hold needs at most one search per halving of the number space (24
// of them) on each side for every page of rows found. The budget follows the
// rows found, not only the count announced: a count that is not a count of
// rows costs a few searches, not millions.
int SearchBudget(int announced, int rowsFound, int fullPage) {
  const int rows = std::min(announced, rowsFound);
  const int pages = rows / std::max(fullPage, 1);
  return 48 * (std::min(pages, 200) + 2);
}

using RowKey = std::pair<std::string, std::string>;  // business, office

// One range searched: what it announced and listed, and its page when it is
// to be walked.
struct RangeSearch {
  LicenseRange range;
  PostedSearch search;
  int newRows = 0;  // rows no earlier search of the prefecture listed
};

// The ranges of one prefecture, read depth first in the order the user asked.
// A range is split in two while its search lists a full page and fewer rows
// than it announces. A split ends where it cannot make progress: a range of
// one number, a search that lists less than a full page (the register listed
// all it would), two halves that together announce more than the range and
// list no row not listed before, or the budget spent. What the ranges
// announced and did not list is counted as not retrieved.
class RangeWalk {
 public:
  RangeWalk(ScanContext& ctx, const SearchCriteria& criteria, int position, int announced,
            const PostedSearch& first)
      : ctx_(ctx),
        criteria_(criteria),
        position_(position),
        announced_(announced),
        fullPage_(first.listedRows) {
    for (const ResultRow& row : first.listed) seen_.insert({row.businessId, row.officeName});
  }

  // Reads the two halves of a range whose search listed a full page and too
  // few rows. False when the job must end (site failure or stop).
  bool Split(const LicenseRange& range, int count) {
    const long middle = range.from + (range.to - range.from) / 2;
    const LicenseRange lower{range.from, middle};
    const LicenseRange upper{middle + 1, range.to};
    const bool descending = criteria_.sortChoice == 1;
    RangeSearch first{descending ? upper : lower, {}};
    RangeSearch second{descending ? lower : upper, {}};
    if (!Search(first) || !Search(second)) return false;
    const long long halves =
        static_cast<long long>(first.search.count.total) + second.search.count.total;
    // Matches the halves do not announce lie outside both.
    if (halves < count) notListed_ += count - halves;
    // Halves whose counts together exceed the range's, and that list nothing
    // new, show a count that is not a count of rows: splitting them further
    // would only repeat it.
    const bool progress = halves <= count || first.newRows + second.newRows > 0;
    return Settle(first, progress) && Settle(second, progress);
  }

  // What the ranges announced and did not list; no more than the rows of the
  // prefecture's count not walked.
  int RowsNotListed(int walked) const {
    return static_cast<int>(std::min<long long>(notListed_, std::max(announced_ - walked, 0)));
  }
  bool Truncated() const { return truncated_; }

 private:
  bool Search(RangeSearch& half) {
    ++searches_;
    SearchCriteria bounded = criteria_;
    bounded.licenseNoFrom = std::to_string(half.range.from);
    bounded.licenseNoTo = std::to_string(half.range.to);
    if (!PostSearch(ctx_, criteria_.kind,
                    PrefectureFormTail(BuildCriteriaQuery(bounded), position_), half.search)) {
      return false;
    }
    for (const ResultRow& row : half.search.listed) {
      if (seen_.insert({row.businessId, row.officeName}).second) ++half.newRows;
    }
    return true;
  }

  bool WorthSplitting(const RangeSearch& half, bool progress) const {
    const PostedSearch& search = half.search;
    return progress && search.listedRows < search.count.total && search.listedRows >= fullPage_ &&
           half.range.from < half.range.to &&
           searches_ + 2 <= SearchBudget(announced_, static_cast<int>(seen_.size()), fullPage_);
  }

  // Splits a half further, or walks the rows it lists.
  bool Settle(RangeSearch& half, bool progress) {
    const int count = half.search.count.total;
    if (count <= 0) return true;
    if (WorthSplitting(half, progress)) {
      half.search.lines.clear();
      return Split(half.range, count);
    }
    const int listed = half.search.listedRows;
    if (listed < count && listed >= fullPage_ && half.range.from == half.range.to) {
      // One number with more matches than one search lists.
      truncated_ = true;
    } else if (listed < count) {
      notListed_ += count - listed;
    }
    if (listed > 0) WalkResultRows(ctx_, criteria_.kind, half.search, std::min(listed, count));
    return !ctx_.StopRequested() && ctx_.jobOutcome.load() != JobOutcome::SiteFailure;
  }

  ScanContext& ctx_;
  const SearchCriteria& criteria_;
  int position_;
  int announced_;
  int fullPage_;
  std::set<RowKey> seen_;
  int searches_ = 0;
  long long notListed_ = 0;
  bool truncated_ = false;
};

}  // namespace

std::optional<LicenseRange> UserLicenseRange(const SearchCriteria& criteria) {
  const std::optional<long> from = Bound(criteria.licenseNoFrom, 0);
  const std::optional<long> to = Bound(criteria.licenseNoTo, kHighestLicenseNo);
  if (!from || !to || *from > *to) return std::nullopt;
  return LicenseRange{*from, *to};
}

void RetrievePrefecture(ScanContext& ctx, const SearchCriteria& criteria, int position) {
  ScanCounters& counters = ctx.counters;
  StartPrefecture(counters);
  if (counters.registerDown) {
    ctx.showStatus();
    return;
  }

  PostedSearch search;
  const bool posted = PostSearch(
      ctx, criteria.kind, PrefectureFormTail(BuildCriteriaQuery(criteria), position), search);
  counters.prefectureTotal = search.count.total;
  if (counters.prefectureTotal <= 0 || ctx.StopRequested()) {
    ctx.showStatus();
    return;
  }

  const int announced = counters.prefectureTotal;
  const std::optional<LicenseRange> whole = UserLicenseRange(criteria);
  // After the register's failure no row is walked any more, so range searches
  // would only load the register: the prefecture's one search is all it gets.
  const bool siteFailed = ctx.jobOutcome.load() == JobOutcome::SiteFailure;
  if (!posted || siteFailed || search.listedRows >= announced || !whole ||
      whole->from == whole->to) {
    if (!WalkResultRows(ctx, criteria.kind, search, announced)) CountTruncated(counters);
    return;
  }
  if (search.listedRows == 0) {
    // A count without one row listed: no range search would list any either.
    counters.rowsNotRetrieved += announced;
    ctx.showStatus();
    return;
  }

  ++counters.splitPrefectures;
  ctx.showStatus();
  RangeWalk walk(ctx, criteria, position, announced, search);
  search.lines.clear();
  if (!walk.Split(*whole, announced)) return;
  if (walk.Truncated()) CountTruncated(counters);
  counters.rowsNotRetrieved += walk.RowsNotListed(counters.processedRows);
}

}  // namespace qv
