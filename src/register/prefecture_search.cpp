#include "register/prefecture_search.h"

#include <charconv>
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

// Each range that lists all its matches is found after at most one search per
// halving of the number space (24 of them) on each side; the budget keeps a
// register whose counts never add up from costing millions of searches.
int SearchBudget(int announced, int listedPerSearch) {
  const int pages = announced / (listedPerSearch > 0 ? listedPerSearch : 1) + 2;
  return 48 * (pages < 200 ? pages : 200);
}

// The ranges of one prefecture, read depth first in the order the user asked.
class RangeWalk {
 public:
  RangeWalk(ScanContext& ctx, const SearchCriteria& criteria, int position, int announced,
            int listedPerSearch)
      : ctx_(ctx),
        criteria_(criteria),
        position_(position),
        searchesLeft_(SearchBudget(announced, listedPerSearch)) {}

  // Reads the two halves of a range whose search listed too few rows.
  void Split(const LicenseRange& range) {
    const long middle = range.from + (range.to - range.from) / 2;
    const LicenseRange lower{range.from, middle};
    const LicenseRange upper{middle + 1, range.to};
    const bool descending = criteria_.sortChoice == 1;
    if (!Read(descending ? upper : lower)) return;
    Read(descending ? lower : upper);
  }

  int AnnouncedInRanges() const { return announcedInRanges_; }
  bool Truncated() const { return truncated_; }

 private:
  // False when the job must end (site failure or stop).
  bool Read(const LicenseRange& range) {
    --searchesLeft_;
    SearchCriteria bounded = criteria_;
    bounded.licenseNoFrom = std::to_string(range.from);
    bounded.licenseNoTo = std::to_string(range.to);
    PostedSearch search;
    if (!PostSearch(ctx_, criteria_.kind,
                    PrefectureFormTail(BuildCriteriaQuery(bounded), position_), search)) {
      return false;
    }
    const int announced = search.count.total;
    if (announced <= 0) return true;
    if (search.listedRows < announced && range.from < range.to && searchesLeft_ > 0) {
      Split(range);
      return !ctx_.StopRequested() && ctx_.jobOutcome.load() != JobOutcome::SiteFailure;
    }
    announcedInRanges_ += announced;
    if (!WalkResultRows(ctx_, criteria_.kind, search, announced)) truncated_ = true;
    return !ctx_.StopRequested() && ctx_.jobOutcome.load() != JobOutcome::SiteFailure;
  }

  ScanContext& ctx_;
  const SearchCriteria& criteria_;
  int position_;
  int searchesLeft_;
  int announcedInRanges_ = 0;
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

  ++counters.splitPrefectures;
  ctx.showStatus();
  RangeWalk walk(ctx, criteria, position, announced, search.listedRows);
  walk.Split(*whole);
  if (ctx.StopRequested() || ctx.jobOutcome.load() == JobOutcome::SiteFailure) return;
  if (walk.Truncated()) CountTruncated(counters);
  if (walk.AnnouncedInRanges() < announced) {
    counters.rowsNotRetrieved += announced - walk.AnnouncedInRanges();
  }
}

}  // namespace qv
