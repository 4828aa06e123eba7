// The retry rule and the failure bookkeeping of one page request, and how a
// failed search or detail page shows in the counters.
#include "register/page_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "register/detail_pages.h"
#include "register/search.h"
#include "scan_harness.h"
#include "support/register_pages.h"

namespace qv {
namespace {

using test::ScanHarness;
using F = TransferFailure;

// Builds a scripted failed transfer of the given kind and status, with the note "scripted" and an
// empty last field, so no retry-after text is sent with it.
TransferResult Failed(F failure, long status = 0) {
  return {false, status, failure, "scripted", {}};
}

// Builds an HTTP status failure that carries the server's retry-after text, either a number of
// seconds or an HTTP date, so the cases can check how that text changes the wait.
TransferResult Busy(long status, std::string retryAfter) {
  return {false, status, F::HttpStatus, "scripted", std::move(retryAfter)};
}

// Starting from 0LL keeps the sum in long long, so long waits such as 120000 ms add up without
// narrowing.
long long TotalMs(const std::vector<long long>& pauses) {
  return std::accumulate(pauses.begin(), pauses.end(), 0LL);
}

// One retry adds 2000 ms of waiting and two retries add 6000 ms (2000 then 4000), so the usual
// wait doubles with each retry. A retry-after is honoured only on 429 and 503, is capped at 120 s,
// and falls back to the usual wait when it is shorter, already past or unreadable.
TEST(FetchPage, RetriesTransientFailuresOnlyAfterGrowingWaits) {
  const std::string url = "https://registry.test/page";
  // Each case scripts only its first attempts to fail; any later attempt gets the page set for the
  // URL, so a case ends with ok when the retries outlast the failures.
  struct Case {
    const char* what;
    int retries;
    std::vector<TransferResult> failures;  // the first attempts, in order
    std::size_t requests;
    bool ok;
    long long waitedMs;        // beyond the 300 ms pacing of each attempt
    const char* firstFailure;  // start of the note; empty: none
  };
  const std::vector<Case> cases = {
      {"503 once, then the page", 2, {Failed(F::HttpStatus, 503)}, 2, true, 2000, ""},
      {"429 twice, then the page",
       2,
       {Failed(F::HttpStatus, 429), Failed(F::HttpStatus, 429)},
       3,
       true,
       6000,
       ""},
      {"no answer, timeout, refused: given up after two retries",
       2,
       {Failed(F::ConnectionLost), Failed(F::TimedOut), Failed(F::ConnectionRefused)},
       3,
       false,
       6000,
       "connection refused (https://registry.test/page): scripted"},
      {"host not found and too large are retried too",
       3,
       {Failed(F::HostNotFound), Failed(F::TooLarge)},
       3,
       true,
       6000,
       ""},
      {"404 is final", 2, {Failed(F::HttpStatus, 404)}, 1, false, 0, "HTTP status 404"},
      {"TLS verification is final",
       2,
       {Failed(F::TlsVerification)},
       1,
       false,
       0,
       "TLS verification failed"},
      {"a redirect loop is final", 2, {Failed(F::RedirectLoop)}, 1, false, 0, "too many redirects"},
      {"a redirect to another host is final",
       2,
       {Failed(F::ForeignRedirect)},
       1,
       false,
       0,
       "redirect to another host"},
      {"no retries configured", 0, {Failed(F::HttpStatus, 500)}, 1, false, 0, "HTTP status 500"},
      {"503 asking for 30 s", 2, {Busy(503, "30")}, 2, true, 30000, ""},
      {"429 asking for less than the usual wait", 2, {Busy(429, "1")}, 2, true, 2000, ""},
      {"503 asking for an hour waits 120 s", 2, {Busy(503, "3600")}, 2, true, 120000, ""},
      {"503 asking for a date years ahead waits 120 s",
       2,
       {Busy(503, "Fri, 31 Dec 2100 23:59:59 GMT")},
       2,
       true,
       120000,
       ""},
      {"503 asking for a date gone by",
       2,
       {Busy(503, "Sun, 06 Nov 1994 08:49:37 GMT")},
       2,
       true,
       2000,
       ""},
      {"503 asking for nonsense", 2, {Busy(503, "soon")}, 2, true, 2000, ""},
      {"500 asking for 30 s waits as usual", 2, {Busy(500, "30")}, 2, true, 2000, ""},
  };
  // A fresh harness for each case keeps the request log, the pauses and the failure note from
  // leaking between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    h.ctx.retries = c.retries;
    h.http.SetPage(url, "page");
    // Request numbers passed to FailRequestWith count from 1, so failure i is the answer to
    // attempt i + 1.
    for (std::size_t i = 0; i < c.failures.size(); ++i)
      h.http.FailRequestWith(i + 1, c.failures[i]);

    const TransferResult result =
        FetchPage(h.ctx, PageRequest::Get(url), std::chrono::milliseconds(300));

    EXPECT_EQ(h.http.Requests().size(), c.requests);
    EXPECT_EQ(result.ok, c.ok);
    // Every attempt is paced by 300 ms before the waits are added; for "429 twice", 3 × 300 + 2000
    // + 4000 = 6900 ms.
    EXPECT_EQ(TotalMs(h.PausesMs()), 300LL * static_cast<long long>(c.requests) + c.waitedMs);
    // rfind(prefix, 0) == 0 is a starts-with check. An empty prefix always passes it, so the next
    // line separately checks that no note was written when none is expected.
    EXPECT_EQ(h.counters.firstFailure.rfind(c.firstFailure, 0), 0u) << h.counters.firstFailure;
    EXPECT_EQ(h.counters.firstFailure.empty(), std::string(c.firstFailure).empty());
  }
}

// Here the second argument sets the usual wait: 0 gives 2 s and 1 gives 4 s. A date 90 s after now
// yields 90 s, and a number padded with spaces is read as 45 s. A date only 1 s ahead yields the
// usual 4 s, because the longer of the two waits is used.
TEST(WaitBeforeRetry, ReadsAnHttpDateAgainstNow) {
  using namespace std::chrono;
  // A fixed now keeps the HTTP-date arithmetic independent of the real clock.
  const system_clock::time_point now = sys_days(2026y / 12 / 13) + 17h + 40min;
  EXPECT_EQ(WaitBeforeRetry(Busy(503, "Sun, 13 Dec 2026 17:41:30 GMT"), 0, now), 90s);
  EXPECT_EQ(WaitBeforeRetry(Busy(503, " 45 "), 0, now), 45s);
  EXPECT_EQ(WaitBeforeRetry(Busy(503, "Sun, 13 Dec 2026 17:40:01 GMT"), 1, now), 4s);
}

// The first pause is the 500 ms pacing before request 1, and the second is the first slice of the
// retry wait after the 503. Stopping there returns Stopped without a second request and leaves no
// failure note.
TEST(FetchPage, AStopEndsTheRetryWaitAtOnceAndIsNoFailure) {
  ScanHarness h;
  h.ctx.retries = 2;
  h.http.FailRequestWith(1, Failed(F::HttpStatus, 503));
  int pauses = 0;
  // The replaced pause hook counts calls instead of sleeping and raises the stop flag from inside
  // the wait.
  h.ctx.pause = [&](std::chrono::milliseconds) {
    if (++pauses == 2) h.stop = true;  // in the first slice of the retry wait
  };

  const TransferResult result =
      FetchPage(h.ctx, PageRequest::Get("https://registry.test/p"), std::chrono::milliseconds(500));

  EXPECT_EQ(result.failure, F::Stopped);
  EXPECT_EQ(h.http.Requests().size(), 1u);
  EXPECT_EQ(pauses, 2);
  EXPECT_TRUE(h.counters.firstFailure.empty());
}

// A page-file failure is not retried. It is thrown as PageFileError with the transfer's note as
// its message, after exactly one request.
TEST(FetchPage, APageFileProblemEndsTheJobNamingThePath) {
  ScanHarness h;
  h.ctx.retries = 2;
  h.http.FailRequestWith(1, {false, 0, F::PageFile, "cannot create the page file /x/tmp.dat", {}});
  EXPECT_THROW(
      {
        try {
          FetchPage(h.ctx, PageRequest::Get("https://registry.test/p"),
                    std::chrono::milliseconds(500));
        } catch (const PageFileError& error) {
          EXPECT_STREQ(error.what(), "cannot create the page file /x/tmp.dat");
          // Rethrowing after the message check lets EXPECT_THROW still see the PageFileError type.
          throw;
        }
      },
      PageFileError);
  EXPECT_EQ(h.http.Requests().size(), 1u);
  EXPECT_TRUE(h.pauses.empty());
}

// The same HTTP status failure counts differently by where it happens: on the search it makes the
// job a site failure, and the note names the search path; on a detail page it only adds to
// failedPages.
TEST(FetchPage, ErrorStatusOnASearchIsASiteFailureAndOnADetailPageAFailedPage) {
  {
    ScanHarness h;
    h.http.FailRequestWith(1, Failed(F::HttpStatus, 503));
    SearchPrefecture(h.ctx, RegistryKind::MS, "&kenCode=13");
    EXPECT_EQ(h.outcome.load(), JobOutcome::SiteFailure);
    EXPECT_EQ(
        h.counters.firstFailure.rfind("HTTP status 503 (search /TAKKEN/mansionKensaku.do)", 0), 0u)
        << h.counters.firstFailure;
  }
  {
    ScanHarness h;
    h.http.AddSearchPage(test::ResultPage("1", {{"A1", "本店"}}));
    h.http.SetPage(CondominiumOfficeUrl(h.ctx.origin, "A1"),
                   test::OfficePage({{"本店", "〒100-0001<br />東京都", "03"}}));
    // Request 2 is the first row's summary page, because the office page is fetched after it;
    // failing it leaves the license number empty while the phone from the office page is kept.
    h.http.FailRequestWith(2, Failed(F::HttpStatus, 500));
    SearchPrefecture(h.ctx, RegistryKind::MS, "&kenCode=13");
    // A failed detail page does not turn the job into a site failure.
    EXPECT_EQ(h.outcome.load(), JobOutcome::NoRecords);
    EXPECT_EQ(h.counters.failedPages, 1);
    ASSERT_EQ(h.sink.rows.size(), 1u);  // written with the fields it has
    EXPECT_EQ(h.sink.rows[0][ms_field::kCompanyId], "A1");
    EXPECT_EQ(h.sink.rows[0][ms_field::kLicenseNo], "");
    EXPECT_EQ(h.sink.rows[0][ms_field::kPhone], "03");
    EXPECT_NE(h.counters.firstFailure.find("HTTP status 500"), std::string::npos);
  }
}

// Pages that arrive whole but cannot be the register's: tried again like a
// lost answer, and a failure if they stay so.
TEST(FetchPage, EmptyPagesAndPagesWithAZeroByteAreRetriedThenFailed) {
  // Retries are 2 and pacing is 0, so each case makes three attempts without any pacing wait
  // before it fails.
  const std::string url = "https://registry.test/page";
  const struct {
    const char* what;
    std::string page;
    const char* firstFailure;
  } cases[] = {
      {"empty page", "", "connection lost"},
      {"zero byte in a line", std::string("<td>\x93\x8c", 6) + '\0' + "</td>\r\n", "damaged page"},
      {"zero byte at the end", std::string("<html>\r\n") + '\0', "damaged page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanHarness h;
    h.ctx.retries = 2;
    h.http.SetPage(url, c.page);
    // The empty page is failed as "connection lost", like a lost answer, and a page holding a zero
    // byte is failed as "damaged page"; both are retried first.
    const TransferResult result =
        FetchPage(h.ctx, PageRequest::Get(url), std::chrono::milliseconds(0));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(h.http.Requests().size(), 3u);
    // No page file is left behind after the attempts fail.
    EXPECT_FALSE(std::filesystem::exists(h.ctx.pageFile));
    EXPECT_EQ(h.counters.firstFailure.rfind(c.firstFailure, 0), 0u) << h.counters.firstFailure;
  }
}

// A search whose page holds a zero byte is a failed search, not a search with
// fewer matches; a detail page that does is a failed page.
TEST(FetchPage, AZeroByteFailsTheSearchOrTheDetailPage) {
  {
    // A zero byte after the result page makes the whole search a site failure, so no row is
    // written, even though the listed row itself is intact.
    ScanHarness h;
    h.http.AddSearchPage(test::ResultPage("1", {{"A1", "本店"}}) + '\0');
    SearchPrefecture(h.ctx, RegistryKind::MS, "&kenCode=13");
    EXPECT_EQ(h.outcome.load(), JobOutcome::SiteFailure);
    EXPECT_TRUE(h.sink.rows.empty());
  }
  {
    ScanHarness h;
    h.http.AddSearchPage(test::ResultPage("1", {{"A1", "本店"}}));
    // Only the summary page carries the zero byte. The row is still written from the office page,
    // with the license number left empty, and it counts as one failed page.
    h.http.SetPage(
        CondominiumSummaryUrl(h.ctx.origin, "A1"),
        test::CondominiumSummaryPage("国土交通大臣(1)第1号", "株式会社テスト", "テスト", "東京都") +
            '\0');
    h.http.SetPage(CondominiumOfficeUrl(h.ctx.origin, "A1"),
                   test::OfficePage({{"本店", "〒100-0001<br />東京都", "03"}}));
    SearchPrefecture(h.ctx, RegistryKind::MS, "&kenCode=13");
    EXPECT_EQ(h.counters.failedPages, 1);
    ASSERT_EQ(h.sink.rows.size(), 1u);
    EXPECT_EQ(h.sink.rows[0][ms_field::kLicenseNo], "");
    EXPECT_NE(h.counters.firstFailure.find("damaged page"), std::string::npos);
  }
}

// What goes to the transport: GETs draw their browser text in the documented
// order, one draw per attempt; POSTs go to the origin with the one POST text.
TEST(FetchPage, GetsDrawTheirAgentsAndPostsGoToTheOrigin) {
  // An AgentSequence is passed in, so the GET agents follow its fixed draw order instead of
  // varying from run to run.
  AgentSequence agents;
  ScanHarness h;
  h.ctx.agents = agents;
  h.ctx.retries = 1;
  const std::string url = "https://registry.test/page";
  h.http.SetPage(url, "page");
  h.http.AddSearchPage("result");
  // Request 2 is the first GET, so it fails once and its retry is request 3; with retries at 1
  // that single retry is enough.
  h.http.FailRequestWith(2, Failed(F::HttpStatus, 503));
  const auto none = std::chrono::milliseconds(0);
  // A POST takes the one POST agent and the given referrer and draws nothing from the sequence.
  FetchPage(h.ctx, PageRequest::Post("/TAKKEN/search.do", "a=1", "https://registry.test/"), none);
  FetchPage(h.ctx, PageRequest::Get(url), none);  // 503, then the page
  FetchPage(h.ctx, PageRequest::Get(url), none);
  FetchPage(h.ctx, PageRequest::Get(url), none);

  const auto& sent = h.http.Requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].target, "/TAKKEN/search.do");
  EXPECT_EQ(sent[0].agent, PostAgent());
  EXPECT_EQ(sent[0].referrer, "https://registry.test/");
  // The first four values the sequence yields, as pinned in the next test, are used one per GET
  // attempt, including the attempt that got the 503.
  const std::size_t draws[] = {0, 0, 4, 1};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i + 1].agent, GetAgents()[draws[i]]) << i;
}

// Twelve draws pin the sequence's fixed start, which the agent test above relies on.
TEST(AgentSequenceTest, FirstDrawsFollowTheDocumentedOrder) {
  AgentSequence sequence;
  std::vector<std::size_t> draws;
  for (int i = 0; i < 12; ++i) draws.push_back(sequence.Next());
  EXPECT_EQ(draws, (std::vector<std::size_t>{0, 0, 4, 1, 1, 3, 1, 0, 1, 2, 0, 2}));
}

}  // namespace
}  // namespace qv
