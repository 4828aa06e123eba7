/*
 * Builds the register's search form, posts it for one prefecture, reads the announced count from
 * the result page and walks the listed rows, fetching detail pages for each row an earlier run did
 * not already write. SearchPrefecture sets the order: StartPrefecture resets the per-prefecture
 * counters, PostSearch sends the form and fills a PostedSearch with the page lines, count and
 * rows, then WalkResultRows walks those rows and releases held rows. The page is read line by
 * line: ScanResultCount looks for the count line or the failure marker, and StartsRow and
 * ReadResultRow pick rows out at fixed line offsets. Every step shares the ScanContext: its
 * counters, the job outcome that any step may set to SiteFailure, the already-written rows and the
 * stop flag.
 */
#include "register/search.h"

#include <charconv>
#include <chrono>
#include <limits>

#include "common/page_lines.h"
#include "common/text.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"
#include "register/page_damage.h"
#include "register/page_fetch.h"
#include "register/prefectures.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// Fixed leading fields of every search body; BuildSearchBody puts them before the form tail, which
// starts with "&".
constexpr std::string_view kPageSelector =
    "CMD=next&sv_pageListNo1=1&sv_pageListNo2=1&pageListNo1=1&pageListNo2=1&sv_dispPage=1&"
    "dispPage=1";
// Passed to FetchPage with the search post.
constexpr auto kSearchPause = 500ms;

// Each of these texts is converted to CP932 once, on first use, and the same string is returned
// afterwards, so it can be compared with page bytes directly.
const std::string& CountUnit() {
  static const std::string kText = Cp932("件");
  return kText;
}
const std::string& WideColon() {
  static const std::string kText = Cp932("：");
  return kText;
}
const std::string& WideComma() {
  static const std::string kText = Cp932("，");
  return kText;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Drops "," and "，" that stand between two ASCII digits ("1,005" -> "1005").
std::string RemoveDigitGrouping(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  // Advances by whole characters, so a byte inside a multibyte character is never taken for a
  // comma.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 0;
    if (text[pos] == ',') {
      len = 1;
    } else if (text.substr(pos).starts_with(WideComma())) {
      len = WideComma().size();
    }
    // A separator is dropped only when the output so far ends in a digit and the next byte is a
    // digit: "1,005" gives "1005", while ",5", "5," and "1, 5" keep their comma.
    if (len > 0 && !result.empty() && IsDigit(result.back()) && pos + len < text.size() &&
        IsDigit(text[pos + len])) {
      pos += len;
      continue;
    }
    std::size_t charLen = CharSlice(text.substr(pos), 1, 1).size();
    result.append(text.substr(pos, charLen));
    pos += charLen;
  }
  return result;
}

// A decimal integer with an optional sign; -1 for anything else (also when it
// does not fit in an int).
int ReadCount(std::string_view text) {
  // Trimmed and ungrouped first, so " 1,234 " reads as 1234.
  std::string digits = RemoveDigitGrouping(Trim(text));
  std::string_view view = digits;
  bool negative = false;
  if (!view.empty() && (view.front() == '+' || view.front() == '-')) {
    negative = view.front() == '-';
    view.remove_prefix(1);
  }
  // A digit must follow the sign, because from_chars itself accepts a leading minus and would
  // otherwise read "--5" or "+-5".
  if (view.empty() || !IsDigit(view.front())) return -1;
  long long value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  // Trailing text ("12abc") or a value too large for long long gives -1.
  if (error != std::errc() || end != view.data() + view.size()) return -1;
  if (negative) value = -value;
  // For example "3000000000" fits a long long but not an int, so it gives -1.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return -1;
  }
  return static_cast<int>(value);
}

// "H2" as characters 2 and 3 of the trimmed line, and "Failure" in the line:
// the register's own failure page.
bool IsFailureLine(std::string_view line) {
  return CharSlice(Trim(line), 2, 2) == "H2" && ContainsText(line, "Failure");
}

// An index past the end gives an empty view, so callers can look ahead at j+1, j+3 and j+5 without
// their own bounds checks.
std::string_view LineAt(const std::vector<std::string>& lines, std::size_t index) {
  return index < lines.size() ? std::string_view(lines[index]) : std::string_view();
}

// A row starts where a trimmed line beginning "<tr" is followed by a trimmed line beginning "<td".
bool StartsRow(const std::vector<std::string>& lines, std::size_t j) {
  return CharSlice(Trim(LineAt(lines, j)), 1, 3) == "<tr" &&
         CharSlice(Trim(LineAt(lines, j + 1)), 1, 3) == "<td";
}

// The row that starts at line j: the identifier between the first two single
// quotes of line j+3, the office name in line j+5.
ResultRow ReadResultRow(const std::vector<std::string>& lines, std::size_t j) {
  ResultRow row;
  std::string_view idLine = Trim(LineAt(lines, j + 3));
  std::size_t open = FindText(idLine, "'");
  // With no opening quote, or none after it, close is npos and businessId stays empty; WalkRows
  // counts such a row as unreadable. For "show('123')" the identifier is "123".
  std::size_t close = open == std::string_view::npos ? open : FindText(idLine, "'", open + 1);
  if (close != std::string_view::npos) {
    row.businessId = std::string(Trim(idLine.substr(open + 1, close - open - 1)));
  }
  row.officeName = CellText(LineAt(lines, j + 5));
  return row;
}

// Whether an earlier run already wrote this row; each written row is matched
// once.
bool TakeWritten(WrittenRows& written, const ResultRow& row) {
  // Skips the CP932 conversion when there is nothing to match.
  if (written.empty()) return false;
  // The file holds the row as the output wrote it.
  auto found = written.find(
      {ReplaceInvalidCp932(row.businessId, "?"), ReplaceInvalidCp932(row.officeName, "?")});
  if (found == written.end()) return false;
  // The map holds a count per row, so two identical listed rows match only as many times as the
  // file holds them.
  if (--found->second == 0) written.erase(found);
  return true;
}

// What the count scan and the row walk read from a result page.
std::vector<std::string> ResultPageView(const std::vector<std::string>& lines) {
  // A flat list of the announced count, the failure and unreadable flags, then for each row its
  // line index, identifier and name, or its line index and "failure". PostSearch passes this to
  // InvalidBytesChangeTheView, so the check covers what the later reads use.
  const std::atomic<bool> noStop{false};
  const CountScan count = ScanResultCount(lines, noStop);
  std::vector<std::string> view = {std::to_string(count.total), count.siteFailure ? "failure" : "",
                                   count.unreadable ? "unreadable" : ""};
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (StartsRow(lines, j)) {
      ResultRow row = ReadResultRow(lines, j);
      view.insert(view.end(),
                  {std::to_string(j), std::move(row.businessId), std::move(row.officeName)});
    } else if (IsFailureLine(lines[j])) {
      view.insert(view.end(), {std::to_string(j), "failure"});
    }
  }
  return view;
}

bool SiteFailed(const ScanContext& ctx) {
  return ctx.jobOutcome.load() == JobOutcome::SiteFailure;
}

}  // namespace

// MS selects one path; every other kind selects the other.
std::string_view SearchPath(RegistryKind kind) {
  return kind == RegistryKind::MS ? "/TAKKEN/mansionKensaku.do" : "/TAKKEN/chintaiKensaku.do";
}

// For example "a b&" encodes as "a+b%26".
std::string EncodeFormText(std::string_view cp932) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kKept = "!$'()*-.@_";
  std::string encoded;
  encoded.reserve(cp932.size() * 3);
  for (char c : cp932) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
        kKept.find(c) != std::string_view::npos) {
      encoded.push_back(c);
    } else if (c == ' ') {
      encoded.push_back('+');
    } else {
      encoded.push_back('%');
      // High nibble first, then the low one, both as lowercase hex from kHex.
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::string BuildCriteriaQuery(const SearchCriteria& criteria, int rowsPerPage) {
  const std::string rows = std::to_string(rowsPerPage);
  std::string query = "&sv_licenseNo=&sv_rdoSelectJoken=1&rdoSelectJoken=1&sv_choice=2&choice=2";
  query += "&sv_dispCount=" + rows + "&dispCount=" + rows;
  query += criteria.kind == RegistryKind::MS ? "&caller=MS" : "&caller=CT";

  const std::string name = EncodeFormText(Trim(criteria.name));
  // An empty name sends both name fields empty with rdoSelect=1; Katakana fills the kana field
  // with rdoSelect=1; any other script fills the kanji field with rdoSelect=2. Each field goes
  // twice, with and without the sv_ prefix.
  if (name.empty()) {
    query +=
        "&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly=&comNameKanaOnly=&sv_comNameKanjiOnly=&"
        "comNameKanjiOnly=";
  } else if (criteria.nameScript == NameScript::Katakana) {
    query += "&sv_rdoSelect=1&rdoSelect=1&sv_comNameKanaOnly=" + name + "&comNameKanaOnly=" + name +
             "&sv_comNameKanjiOnly=&comNameKanjiOnly=";
  } else {
    query += "&sv_rdoSelect=2&rdoSelect=2&sv_comNameKanjiOnly=" + name +
             "&comNameKanjiOnly=" + name + "&sv_comNameKanaOnly=&comNameKanaOnly=";
  }

  // The bounds are digits; encoding them keeps any other byte from adding fields.
  const std::string from = EncodeFormText(Trim(criteria.licenseNoFrom));
  query += "&sv_licenseNoFrom=" + from + "&licenseNoFrom=" + from;
  const std::string to = EncodeFormText(Trim(criteria.licenseNoTo));
  query += "&sv_licenseNoTo=" + to + "&licenseNoTo=" + to;

  // sortChoice packs field and direction, and negatives count as 0: 0 gives sortValue 1 and
  // direction 1, 3 gives 2 and 2, and 4 gives 3 and 1.
  const int choice = criteria.sortChoice < 0 ? 0 : criteria.sortChoice;
  const std::string sortValue = std::to_string(choice / 2 + 1);
  const std::string direction = choice % 2 == 0 ? "1" : "2";
  query += "&sv_sortValue=" + sortValue + "&sortValue=" + sortValue;
  query += "&sv_rdoSelectSort=" + direction + "&rdoSelectSort=" + direction;
  return query;
}

std::string PrefectureFormTail(const std::string& criteriaQuery, int position) {
  const std::string code = PrefectureCode(position);
  return criteriaQuery + "&sv_kenCode=" + code + "&kenCode=" + code;
}

std::string BuildSearchBody(const std::string& formTail) {
  return std::string(kPageSelector) + formTail;
}

CountScan ScanResultCount(const std::vector<std::string>& lines,
                          const std::atomic<bool>& stopRequested) {
  CountScan scan;
  for (const std::string& line : lines) {
    std::string_view trimmed = Trim(line);
    // Only a line whose trimmed characters 2 to 4 are "p s" and that holds the count unit is read
    // as the count. The first such line ends the scan.
    if (CharSlice(trimmed, 2, 3) == "p s") {
      if (ContainsText(line, CountUnit())) {
        scan.countLine = true;
        const std::string cell = CellText(line);
        // The number follows the full-width colon, with the unit removed: "<label>：1,234<unit>"
        // gives "1,234", which becomes 1234.
        std::size_t colon = FindText(cell, WideColon());
        if (colon != std::string::npos) {
          const std::string count = ReplaceAllNoCase(
              std::string_view(cell).substr(colon + WideColon().size()), CountUnit(), "");
          scan.total = ReadCount(count);
        }
        // Unreadable when there is no colon (total stays 0) or ReadCount gave -1.
        scan.unreadable = colon == std::string::npos || scan.total < 0;
        return scan;
      }
    } else if (IsFailureLine(line)) {
      scan.siteFailure = true;
      return scan;
    }
    // Stop is checked after each line, so a stop leaves total 0 unless the count was already
    // found.
    if (stopRequested.load()) break;
  }
  return scan;
}

// Empty when the page has a count line or the failure marker, otherwise DescribePage's account of
// it. PostSearch's page check turns that account into a refusal.
std::string NotAResultPage(const std::vector<std::string>& lines) {
  const std::atomic<bool> noStop{false};
  const CountScan count = ScanResultCount(lines, noStop);
  if (count.countLine || count.siteFailure) return {};
  return DescribePage(lines);
}

// Resets only the per-prefecture fields. truncatedPrefectures, lastSearchFailure and registerDown
// carry over between prefectures.
void StartPrefecture(ScanCounters& counters) {
  counters.prefectureTotal = 0;
  counters.processedRows = 0;
  counters.searchFailed = false;
  counters.countUnreadable = false;
  counters.truncated = false;
  counters.unreadableRows = 0;
}

void CountTruncated(ScanCounters& counters) {
  // The flag makes the job-wide count rise at most once per prefecture.
  if (counters.truncated) return;
  ++counters.truncatedPrefectures;
  counters.truncated = true;
}

namespace {

// Two searches in a row that fail the same way: the register is down.
void NoteSearchOutcome(ScanCounters& counters, const std::optional<SearchFailure>& failure) {
  // A success stores nullopt, so only two consecutive searches with equal failures set
  // registerDown. Nothing here clears it.
  if (failure && counters.lastSearchFailure == failure) counters.registerDown = true;
  counters.lastSearchFailure = failure;
}

// How a search failed: its transfer, a page that was no answer, markup hidden
// by broken bytes, or the failure page; none when it did not.
std::optional<SearchFailure> HowTheSearchFailed(const TransferResult& posted, bool unrecognised,
                                                bool damaged, bool failurePage) {
  // Checked in order: a transfer failure outranks damage, and damage outranks the failure page.
  if (!posted.ok) return SearchFailure{posted.failure, posted.status, unrecognised};
  if (damaged) return SearchFailure{TransferFailure::DamagedPage};
  if (failurePage) return SearchFailure{TransferFailure::None};
  return std::nullopt;
}

}  // namespace

bool PostSearch(ScanContext& ctx, RegistryKind kind, const std::string& formTail,
                PostedSearch& search) {
  ScanCounters& counters = ctx.counters;
  // Clears anything left from an earlier search.
  search = PostedSearch{};
  // The search after a failed one is sent once.
  const RetriesWithheld retries(ctx, ctx.counters.lastSearchFailure.has_value());
  const std::string path(SearchPath(kind));
  // A page with neither a count nor the failure marker is no answer either:
  // reading it as "nothing found" would drop the prefecture silently.
  std::string pageSeen;  // the last such page
  auto refusal = [](const std::string& page) { return "not a result page: " + page; };
  const TransferResult posted =
      FetchPage(ctx,
                PageRequest::Post(path, BuildSearchBody(formTail), ctx.origin + path)
                    .Checked([&](const std::vector<std::string>& lines) {
                      pageSeen = NotAResultPage(lines);
                      return pageSeen.empty() ? std::string() : refusal(pageSeen);
                    }),
                kSearchPause);

  // A stop returns before the outcome or the counters are touched.
  if (posted.failure == TransferFailure::Stopped) return false;
  const bool unrecognised = posted.failure == TransferFailure::DamagedPage && !pageSeen.empty() &&
                            posted.error == refusal(pageSeen);
  bool damaged = false;
  if (!posted.ok) {
    // No answer, an error status or a page that is none of the register's
    // answers: the register is not serving searches.
    if (ctx.jobOutcome.load() != JobOutcome::SiteFailure) {
      counters.siteFailureKind = posted.failure;
      counters.siteFailureStatus = posted.status;
      counters.siteFailurePage = unrecognised ? pageSeen : std::string();
    }
    ctx.jobOutcome.store(JobOutcome::SiteFailure);
    counters.searchFailed = true;
  } else {
    LoadPageLines(ctx.pageFile, search.lines);
    // Damaged bytes that would change the count or the rows make the page count as a failed
    // search, not as a smaller result.
    if (InvalidBytesChangeTheView(search.lines, ResultPageView)) {
      // A count or a row the scan cannot see: the search failed.
      search.lines.clear();
      damaged = true;
      ctx.jobOutcome.store(JobOutcome::SiteFailure);
      counters.searchFailed = true;
      NoteDamagedPage(counters, "search " + path);
    }
  }

  // After a failed transfer or damage the lines are empty, so the scan gives total 0 and no rows
  // are listed.
  search.count = ScanResultCount(search.lines, ctx.stopRequested);
  if (search.count.siteFailure) {
    ctx.jobOutcome.store(JobOutcome::SiteFailure);
    counters.searchFailed = true;
  }
  if (search.count.unreadable) counters.countUnreadable = true;
  for (std::size_t j = 0; j < search.lines.size(); ++j) {
    if (StartsRow(search.lines, j)) search.listed.push_back(ReadResultRow(search.lines, j));
  }
  search.listedRows = static_cast<int>(search.listed.size());
  // A stop here returns false before the outcome is noted, leaving lastSearchFailure as it was.
  if (ctx.StopRequested()) return false;
  const std::optional<SearchFailure> failure =
      HowTheSearchFailed(posted, unrecognised, damaged, search.count.siteFailure);
  NoteSearchOutcome(counters, failure);
  // True only when no failure applies; an unreadable count alone still returns true.
  return !failure;
}

namespace {

// What the rows of the page still cost, kept in the counters for the
// estimate of the time left.
class ListedWork {
 public:
  ListedWork(ScanContext& ctx, const DetailProfile& profile, const std::vector<std::string>& lines,
             int rows)
      : counters_(ctx.counters) {
    std::vector<ListedRow> listed;
    // A copy, so matching here does not use up entries that WalkRows must still match in
    // ctx.alreadyWritten.
    WrittenRows written = ctx.alreadyWritten;
    // Stops at `rows` listed rows, the same limit WalkRows uses.
    for (std::size_t j = 0; j < lines.size() && static_cast<int>(listed.size()) < rows; ++j) {
      if (!StartsRow(lines, j)) continue;
      ResultRow row = ReadResultRow(lines, j);
      // A row an earlier run wrote is passed over and costs nothing.
      if (TakeWritten(written, row)) row.businessId.clear();
      listed.push_back({std::move(row.businessId), std::move(row.officeName)});
    }
    costs_ = PlannedRowCosts(ctx, profile, listed);
    counters_.listedRowsLeft = static_cast<int>(costs_.size());
    counters_.listedRequestsLeft = 0;
    counters_.listedPauseLeft = {};
    for (const RowCost& cost : costs_) {
      counters_.listedRequestsLeft += cost.requests;
      counters_.listedPauseLeft += cost.pause;
    }
  }
  // Zeroes the estimate however the walk ends.
  ~ListedWork() {
    counters_.listedRowsLeft = 0;
    counters_.listedRequestsLeft = 0;
    counters_.listedPauseLeft = {};
  }
  ListedWork(const ListedWork&) = delete;
  ListedWork& operator=(const ListedWork&) = delete;

  void RowDone() {
    // Costs are taken in order, one per finished row; calls beyond the planned costs change
    // nothing.
    if (next_ >= costs_.size()) return;
    const RowCost& cost = costs_[next_++];
    counters_.listedRequestsLeft -= cost.requests;
    counters_.listedPauseLeft -= cost.pause;
    --counters_.listedRowsLeft;
  }

 private:
  ScanCounters& counters_;
  std::vector<RowCost> costs_;
  std::size_t next_ = 0;
};

}  // namespace

namespace {

bool WalkRows(ScanContext& ctx, RegistryKind kind, const PostedSearch& search, int rows) {
  ScanCounters& counters = ctx.counters;
  const std::vector<std::string>& lines = search.lines;
  const DetailProfile& profile = DetailProfileOf(kind);
  // Sets the estimate before the first row is walked, and clears it when this function returns.
  ListedWork work(ctx, profile, lines, rows);
  int walked = 0;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (StartsRow(lines, j)) {
      const ResultRow row = ReadResultRow(lines, j);
      // A row without an identifier is counted as processed and unreadable but is not fetched.
      if (!row.businessId.empty()) {
        // Rows already written are not fetched again but still count as walked.
        if (!TakeWritten(ctx.alreadyWritten, row)) {
          FetchBusinessDetails(ctx, profile, row.businessId, row.officeName);
          // The register is down: this row was not read, nor are the rest.
          if (counters.registerDown) return true;
        }
      } else {
        ++counters.unreadableRows;
      }
      ++walked;
      ++counters.processedRows;
      work.RowDone();
      ctx.showStatus();
    } else if (IsFailureLine(lines[j])) {
      ctx.jobOutcome.store(JobOutcome::SiteFailure);
      counters.searchFailed = true;
      return true;
    }
    // Returns true once `rows` rows are walked, the site has failed or a stop came; it returns
    // false only when the lines run out first.
    if (walked >= rows || SiteFailed(ctx) || ctx.StopRequested()) return true;
  }
  return false;
}

}  // namespace

bool WalkResultRows(ScanContext& ctx, RegistryKind kind, const PostedSearch& search, int rows) {
  // Held rows are released after every return of WalkRows.
  const bool ended = WalkRows(ctx, kind, search, rows);
  ReleaseHeldRows(ctx);
  return ended;
}

void SearchPrefecture(ScanContext& ctx, RegistryKind kind, const std::string& formTail) {
  ScanCounters& counters = ctx.counters;
  StartPrefecture(counters);

  PostedSearch search;
  // The result is not used; a failed search shows in the counters, with total 0.
  PostSearch(ctx, kind, formTail, search);
  counters.prefectureTotal = search.count.total;
  // Nothing is walked for total 0 (no count or a failure), -1 (an unreadable count) or a stop. For
  // total 1500 with 1000 rows on the page, the walk runs out of lines and the prefecture is
  // counted as truncated.
  if (counters.prefectureTotal <= 0 || ctx.StopRequested()) {
    ctx.showStatus();
    return;
  }
  // The page ended before the announced rows: the rest lies beyond one page.
  if (!WalkResultRows(ctx, kind, search, counters.prefectureTotal)) CountTruncated(counters);
}

}  // namespace qv
