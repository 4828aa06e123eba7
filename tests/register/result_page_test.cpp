// The result page: the announced count, the row walk and what ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/page_lines.h"
#include "register/detail_pages.h"
#include "register/page_damage.h"
#include "register/search.h"
#include "scan_harness.h"

namespace qv {
namespace {

using test::PageLines;
using test::ScanHarness;

// The count must follow the full-width colon inside a p tag that has attributes, with optional
// spaces, an ASCII or full-width comma between groups of three, and an optional single sign. A
// malformed or overflowing number gives -1, and a line of another shape gives 0 because it is not
// the count line. The failure marker needs the upper-case H2 tag together with the word Failure.
// It counts only when it comes before the count, because the scan ends at the count line.
TEST(ResultCount, ReadsTheCountLineOrTheFailureMarker) {
  struct Case {
    std::string page;  // UTF-8, "\n" between lines
    int total;
    bool siteFailure;
  };
  const std::vector<Case> cases = {
      {"<p style=\"a\">検索結果：12件</p>", 12, false},
      {"  <p style=\"a\">検索結果： 12 件</p>\t", 12, false},
      {"<p s>検索結果：1,005件</p>", 1005, false},
      {"<p s>検索結果：1，005件</p>", 1005, false},
      {"<p s>検索結果：+7件</p>", 7, false},
      {"<p s>検索結果：-3件</p>", -3, false},
      {"<p s>検索結果：+-3件</p>", -1, false},
      {"<p s>検索結果：1,,005件</p>", -1, false},
      {"<p s>検索結果：,5件</p>", -1, false},
      {"<p s>検索結果：１２件</p>", -1, false},
      {"<p s>検索結果：12 3件</p>", -1, false},
      {"<p s>検索結果：99999999999件</p>", -1, false},
      {"<p s>検索結果：件</p>", -1, false},
      {"<p s>検索結果 12件</p>", 0, false},
      {"<p s>検索結果:12件</p>", 0, false},
      {"<p>検索結果：12件</p>", 0, false},
      {"<p style=\"a\">お知らせ</p>\n<p style=\"b\">検索結果：3件</p>", 3, false},
      {"<H2>System Failure</H2>\n<p s>検索結果：3件</p>", 0, true},
      {"<p s>検索結果：3件</p>\n<H2>Failure</H2>", 3, false},
      {"<h2>Failure</h2>\n<H2>Maintenance</H2>", 0, false},
      {"", 0, false},
  };
  // A stop flag that never rises lets each case scan its whole page.
  const std::atomic<bool> noStop{false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const CountScan scan = ScanResultCount(PageLines(c.page), noStop);
    EXPECT_EQ(scan.total, c.total);
    EXPECT_EQ(scan.siteFailure, c.siteFailure);
  }
}

// With stop already set, the scan still finishes the line it is on: a count on the first line is
// read, and a count on the second line is never reached.
TEST(ResultCount, StopsAfterTheCurrentLine) {
  const std::atomic<bool> stop{true};
  EXPECT_EQ(ScanResultCount(PageLines("<p>a</p>\n<p s>検索結果：3件</p>"), stop).total, 0);
  EXPECT_EQ(ScanResultCount(PageLines("<p s>検索結果：3件</p>"), stop).total, 3);
}

// A result page in the register's layout: the count line, a header row, then
// one row per entry (the identifier line is given whole).
struct Row {
  // The whole line that carries the identifier, so a case can give a malformed one.
  std::string idLine;
  std::string office;
};
// Wraps the identifier in the detail('...') call from which the walk takes it.
std::string RowWithId(const std::string& id) {
  return "<a href=\"#\" onclick=\"detail('" + id + "')\">";
}

// The row cells and the identifier each sit on their own lines. afterFirstRow is added right after
// row 1, so a case can plant a marker or stray bytes among the rows. The page is sent in CP932.
std::string ResultPage(const std::string& count, const std::vector<Row>& rows,
                       const std::string& afterFirstRow = "") {
  std::string page = "<html>\n<p style=\"text-align:right\">検索結果：" + count + "件</p>\n";
  page += "<table>\n<tr>\n<th>番号</th>\n<th>商号</th>\n</tr>\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    page += "  <tr>\n  <td>" + std::to_string(i + 1) + "</td>\n<td>\n" + rows[i].idLine +
            "\n商号</a></td>\n<td> " + rows[i].office + " </td>\n</tr>\n";
    if (i == 0) page += afterFirstRow;
  }
  return Cp932(page + "</table>\n</html>\n");
}

// With a count of 3 and four rows, row 1's padded " A1 " is fetched as A1 and row 3 is fetched.
// Each fetched row costs a summary GET paced by 500 ms and an office GET paced by 300 ms.
TEST(SearchPrefecture, WalksTheAnnouncedRowsAndFetchesRowsWithAnIdentifier) {
  ScanHarness h;
  h.http.AddSearchPage(ResultPage("3", {{RowWithId(" A1 "), "本店"},
                                        {"<a href=\"#\" onclick=\"detail('A2)\">", "支店"},
                                        {RowWithId("A3"), "支店"},
                                        {RowWithId("A4"), "支店"}}));
  const std::string tail = "&caller=MS&sv_kenCode=13&kenCode=13";

  SearchPrefecture(h.ctx, RegistryKind::MS, tail);

  const auto& requests = h.http.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "/TAKKEN/mansionKensaku.do");
  EXPECT_EQ(requests[0].body, BuildSearchBody(tail));
  EXPECT_EQ(requests[0].referrer, "https://registry.test/TAKKEN/mansionKensaku.do");
  // The row whose identifier lacks its closing quote is counted, not fetched;
  // the fourth row lies beyond the announced total; the header row is no row.
  EXPECT_EQ(h.RequestTargets(), (std::vector<std::string>{
                                    "POST /TAKKEN/mansionKensaku.do",
                                    "GET " + CondominiumSummaryUrl(h.ctx.origin, "A1"),
                                    "GET " + CondominiumOfficeUrl(h.ctx.origin, "A1"),
                                    "GET " + CondominiumSummaryUrl(h.ctx.origin, "A3"),
                                    "GET " + CondominiumOfficeUrl(h.ctx.origin, "A3"),
                                }));
  // Row 2 was counted but not fetched, so only rows 1 and 3 reach the sink.
  ASSERT_EQ(h.sink.rows.size(), 2u);
  EXPECT_EQ(h.sink.rows[0][ms_field::kOfficeName], Cp932("本店"));
  EXPECT_EQ(h.sink.rows[1][ms_field::kCompanyId], "A3");
  EXPECT_EQ(h.counters.prefectureTotal, 3);
  EXPECT_EQ(h.counters.processedRows, 3);
  EXPECT_EQ(h.counters.truncatedPrefectures, 0);
  // One status call for each of the three rows walked.
  EXPECT_EQ(h.statusCalls, 3);
  EXPECT_EQ(h.PausesMs(), (std::vector<long long>{500, 500, 300, 500, 300}));
  EXPECT_EQ(h.outcome.load(), JobOutcome::NoRecords);  // set by the real output file only
}

// The rental register posts to its own search path and fetches only a summary page per row, with
// no office page, and writes rows of kRentalFieldCount fields.
TEST(SearchPrefecture, RentalRegisterUsesItsOwnSearchAndDetailPages) {
  ScanHarness h;
  h.http.AddSearchPage(ResultPage("1", {{RowWithId("09(01)000123"), "本店"}}));

  SearchPrefecture(h.ctx, RegistryKind::CT, "&caller=CT");

  EXPECT_EQ(h.RequestTargets(),
            (std::vector<std::string>{"POST /TAKKEN/chintaiKensaku.do",
                                      "GET " + RentalSummaryUrl(h.ctx.origin, "09(01)000123")}));
  EXPECT_EQ(h.http.Requests()[0].referrer, "https://registry.test/TAKKEN/chintaiKensaku.do");
  ASSERT_EQ(h.sink.rows.size(), 1u);
  EXPECT_EQ(h.sink.rows[0].size(), kRentalFieldCount);
}

// The count 1,005 reads as 1005, but only two rows follow. A walk that ends before the total marks
// the prefecture as truncated.
TEST(SearchPrefecture, CountsAPrefectureWhoseRowsEndBeforeTheTotal) {
  ScanHarness h;
  h.http.AddSearchPage(ResultPage("1,005", {{RowWithId("A1"), "x"}, {RowWithId("A2"), "y"}}));

  SearchPrefecture(h.ctx, RegistryKind::MS, "");

  EXPECT_EQ(h.counters.prefectureTotal, 1005);
  EXPECT_EQ(h.counters.processedRows, 2);
  EXPECT_EQ(h.counters.truncatedPrefectures, 1);
  EXPECT_EQ(h.sink.rows.size(), 2u);
}

// The marker placed after row 1 ends the walk before row 2. The job is a site failure, and the
// prefecture is not counted as truncated.
TEST(SearchPrefecture, FailureMarkerAmongTheRowsEndsTheWalkAtOnce) {
  ScanHarness h;
  h.http.AddSearchPage(
      ResultPage("2", {{RowWithId("A1"), "x"}, {RowWithId("A2"), "y"}}, "<H2>Failure</H2>\n"));

  SearchPrefecture(h.ctx, RegistryKind::MS, "");

  EXPECT_EQ(h.outcome.load(), JobOutcome::SiteFailure);
  EXPECT_EQ(h.sink.rows.size(), 1u);
  EXPECT_EQ(h.counters.processedRows, 1);
  EXPECT_EQ(h.statusCalls, 1);  // for the first row; none for the failure itself
  EXPECT_EQ(h.counters.truncatedPrefectures, 0);
}

// `bytes` put in front of the first occurrence of `before` in a page.
std::string InsertBefore(std::string page, const std::string& before, const std::string& bytes) {
  page.insert(page.find(Cp932(before)), bytes);
  return page;
}

// Each case ends after the search alone, with one 500 ms pause and one status call. A count of 0,
// or an unreadable count read as -1, means nothing found, and the listed row is not fetched. Every
// other case is a site failure, including a page in UTF-8, whose count line is not read.
// searchFailed is raised exactly for the site failures.
TEST(SearchPrefecture, PagesWithoutRowsToWalkShowTheStatusOnce) {
  const std::string twoRows = ResultPage("2", {{RowWithId("A1"), "x"}, {RowWithId("A2"), "y"}});
  struct Case {
    std::string what;
    bool posted;  // false: the search transfer fails
    std::string page;
    JobOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"transfer failed", false, "", JobOutcome::SiteFailure},
      {"failure page", true, Cp932("<html>\n<H2>System Failure</H2>\n</html>"),
       JobOutcome::SiteFailure},
      // Only a count line that reads 0 is "nothing found"; a page with neither
      // a count line nor the failure marker is no answer to the search.
      {"no count line", true, Cp932("<html>\n<p>該当なし</p>\n</html>"), JobOutcome::SiteFailure},
      {"result page in UTF-8", true, "<html>\n<p style=\"a\">検索結果：2件</p>\n</html>",
       JobOutcome::SiteFailure},
      {"empty html", true, "<html></html>", JobOutcome::SiteFailure},
      {"count of zero", true, ResultPage("0", {{RowWithId("A1"), "x"}}), JobOutcome::NoRecords},
      {"count not a number", true, ResultPage("多数", {{RowWithId("A1"), "x"}}),
       JobOutcome::NoRecords},
      // A byte that is no CP932 character hides a row or the count: the page
      // is damaged, and the search failed.
      {"lone lead byte before a row", true, InsertBefore(twoRows, "<tr>\n  <td>2", "\x82"),
       JobOutcome::SiteFailure},
      {"lone lead byte before the count line", true, InsertBefore(twoRows, "<p style", "\x82"),
       JobOutcome::SiteFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    if (c.posted) h.http.AddSearchPage(c.page);

    SearchPrefecture(h.ctx, RegistryKind::MS, "");

    EXPECT_EQ(h.outcome.load(), c.outcome);
    EXPECT_EQ(h.statusCalls, 1);
    EXPECT_EQ(h.http.Requests().size(), 1u);  // the search only
    EXPECT_EQ(h.PausesMs(), std::vector<long long>{500});
    EXPECT_TRUE(h.sink.rows.empty());
    EXPECT_EQ(h.counters.truncatedPrefectures, 0);
    EXPECT_EQ(h.counters.searchFailed, c.outcome == JobOutcome::SiteFailure);
  }
}

// A page that is no result page may be a passing notice: it is asked for
// again like a damaged page, and if it stays, the failure names it.
TEST(SearchPrefecture, PageThatIsNoResultPageIsRetriedThenNamed) {
  // retries is 1, so the search is posted twice. A notice page that stays is named by its quoted
  // title in siteFailurePage. If the result page comes on the second answer, the job goes on
  // normally.
  const std::string notice = Cp932(
      "<html>\n<head><title>メンテナンスのお知らせ</title></head>\n"
      "<body><h1>ただいまメンテナンス中です</h1></body>\n</html>");
  const std::string result = ResultPage("1", {{RowWithId("A1"), "本店"}});
  struct Case {
    std::string what;
    std::string secondAnswer;
    JobOutcome outcome;
    std::string page;  // what the failure names
  };
  const std::vector<Case> cases = {
      {"the notice stays", notice, JobOutcome::SiteFailure, "\"メンテナンスのお知らせ\""},
      {"the result page comes", result, JobOutcome::NoRecords, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    h.ctx.retries = 1;
    h.http.AddSearchPage(notice);
    h.http.AddSearchPage(c.secondAnswer);

    SearchPrefecture(h.ctx, RegistryKind::MS, "");

    EXPECT_EQ(h.outcome.load(), c.outcome);
    EXPECT_EQ(h.counters.siteFailurePage, c.page);
    EXPECT_EQ(h.sink.rows.size(), c.page.empty() ? 1u : 0u);
    // The second request is the repeated search POST, not a detail GET.
    EXPECT_EQ(h.RequestTargets()[1], "POST /TAKKEN/mansionKensaku.do");
    if (!c.page.empty()) {
      EXPECT_NE(h.counters.firstFailure.find("not a result page"), std::string::npos)
          << h.counters.firstFailure;
    }
  }
}

// The title is used first, then the first heading even if it has attributes, then the first text.
// Runs of whitespace collapse to one space and the ends are trimmed. UTF-8 text is accepted, a
// byte that forms no character shows as "?", and text longer than 60 characters is cut to 60 with
// "..." added.
TEST(DescribePage, NamesTheTitleOrTheFirstHeadingOrText) {
  struct Case {
    std::string page;  // as sent
    std::string told;  // UTF-8
  };
  const std::vector<Case> cases = {
      {Cp932("<html><head>\n<TITLE> 休止中 </TITLE></head><h1>x</h1></html>"), "\"休止中\""},
      {Cp932("<html>\n<body>\n<H2 class=a>System\n  Failure</H2>\n</body></html>"),
       "\"System Failure\""},
      {Cp932("<html><body><p>只今   混雑</p></body></html>"), "\"只今 混雑\""},
      {"<html><title>\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B</title></html>",
       "\"お知らせ\""},  // sent in UTF-8
      {"<html><title>a\x82</title></html>", "\"a?\""},
      {"<html>\n<body></body>\n</html>", "a page without text"},
      {"<title>" + std::string(70, 'x') + "</title>", "\"" + std::string(60, 'x') + "...\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    EXPECT_EQ(DescribePage(SplitPageLines(c.page)), c.told);
  }
}

// Bytes planted inside the office cell, not between rows, neither damage the page nor change the
// walk. The office name keeps them as they came.
TEST(SearchPrefecture, BrokenBytesInsideACellLeaveTheRowsAsListed) {
  ScanHarness h;
  h.http.AddSearchPage(InsertBefore(
      ResultPage("2", {{RowWithId("A1"), "支店"}, {RowWithId("A2"), "y"}}), " </td>", "\x82\xFD"));

  SearchPrefecture(h.ctx, RegistryKind::MS, "");

  EXPECT_NE(h.outcome.load(), JobOutcome::SiteFailure);
  ASSERT_EQ(h.sink.rows.size(), 2u);
  EXPECT_EQ(h.sink.rows[0][ms_field::kOfficeName], Cp932("支店") + "\x82\xFD");
  EXPECT_EQ(h.counters.firstFailure.find("damaged"), std::string::npos);
}

TEST(SearchPrefecture, StopDuringARowsFetchEndsTheWalkAfterThatRow) {
  ScanHarness h;
  h.http.AddSearchPage(ResultPage("2", {{RowWithId("A1"), "x"}, {RowWithId("A2"), "y"}}));
  // The hook runs as each request is made. Stopping on the first GET lets the summary page of row
  // 1 go out but stops the office page that would follow it.
  h.http.OnRequest([&h](const test::FakeTransport::Request& request) {
    if (request.method == "GET") h.stop = true;
  });

  SearchPrefecture(h.ctx, RegistryKind::MS, "");

  // The summary page of the first row was asked for; its office page was
  // skipped and the row, cut short, dropped.
  EXPECT_EQ(h.http.Requests().size(), 2u);
  EXPECT_TRUE(h.sink.rows.empty());
  // The stopped row still counts as processed and gets its status call, yet it is not written.
  EXPECT_EQ(h.counters.processedRows, 1);
  EXPECT_EQ(h.statusCalls, 1);
  EXPECT_EQ(h.counters.truncatedPrefectures, 0);
}

// A search starts by zeroing the per-prefecture counters, even one whose search finds no page.
TEST(SearchPrefecture, ResetsTheCountersOfTheEarlierPrefecture) {
  ScanHarness h;
  h.counters.prefectureTotal = 40;
  h.counters.processedRows = 40;

  SearchPrefecture(h.ctx, RegistryKind::MS, "");

  EXPECT_EQ(h.counters.prefectureTotal, 0);
  EXPECT_EQ(h.counters.processedRows, 0);
}

}  // namespace
}  // namespace qv
