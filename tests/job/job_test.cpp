// The retrieval job end to end over an in-memory register.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "job/output_file.h"
#include "job/retrieval_job.h"
#include "job/worker_thread.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"
#include "support/every_loss.h"
#include "support/fake_transport.h"
#include "support/filling_file.h"
#include "support/register_pages.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::FakeTransport;
using namespace std::chrono_literals;

constexpr const char* kOrigin = "https://register.test";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> CsvLines(const std::filesystem::path& path) {
  std::string bytes = Cp932ToUtf8(ReadAll(path));
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "the file must end with CR LF";
  return lines;
}

// Records every observer call as one line of text (UTF-8).
class RecordingObserver : public JobObserver {
 public:
  void ResetProgress(int count) override { Add("reset " + std::to_string(count)); }
  void StepProgress(const StatusSnapshot& s) override {
    Add("step " + std::to_string(s.prefectureIndex) + "/" + std::to_string(s.prefectureCount));
  }
  void ShowStatus(const StatusSnapshot& s) override { Add(Cp932ToUtf8(FormatStatusLine(s))); }
  void JobEnded(const JobReport& report) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("end");
    report_ = report;
    ++ends_;
  }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  JobReport Report() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  int Ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  JobReport report_;
  int ends_ = 0;
};

class RetrievalJobTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("job"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  JobSetup Setup(RegistryKind kind, std::vector<int> prefectures) {
    JobSetup setup;
    setup.criteria.kind = kind;
    setup.criteria.prefectures = std::move(prefectures);
    setup.outputPath = dir_ / "out.csv";
    setup.pageFile = dir_ / "tmp.dat";
    setup.origin = kOrigin;
    return setup;
  }

  JobReport Run(const JobSetup& setup) {
    RunRetrievalJob(setup, http_, observer_, flags_,
                    [this](std::chrono::milliseconds d) { pauses_.push_back(d); });
    EXPECT_FALSE(flags_.runningFlag);
    EXPECT_EQ(observer_.Ends(), 1);
    EXPECT_FALSE(std::filesystem::exists(setup.pageFile)) << "the page file is removed at the end";
    return observer_.Report();
  }

  // A condominium business with a head office and one branch.
  void AddCondominiumBusiness(const std::string& id, const std::string& name) {
    http_.SetPage(CondominiumSummaryUrl(kOrigin, id),
                  test::CondominiumSummaryPage("国土交通大臣（１）第" + id + "号", name,
                                               "カブシキガイシャ", "東京都港区１－２－３"));
    http_.SetPage(
        CondominiumOfficeUrl(kOrigin, id),
        test::OfficePage({{"本店", "〒105-0001<br />東京都港区１－２－３", "03-1111-2222"},
                          {"大阪支店", "〒530-0001<br />大阪府大阪市北区１－１", "06-1234-5678"}}));
  }

  std::filesystem::path dir_;
  FakeTransport http_;
  RecordingObserver observer_;
  JobFlags flags_;
  std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(RetrievalJobTest, CondominiumJobWritesOneRowPerListedOffice) {
  AddCondominiumBusiness("0001", "株式会社一号");
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0001", "大阪支店"}}));
  http_.AddSearchPage(test::ResultPage("0", {}));

  JobReport report = Run(Setup(RegistryKind::MS, {12, 26}));

  EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten);
  EXPECT_EQ(report.rowsWritten, 2);
  std::vector<std::string> lines = CsvLines(dir_ / "out.csv");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], Cp932ToUtf8(CsvHeader(RegistryKind::MS)));
  const std::string url = std::string(kOrigin) + "/TAKKEN/msGaiyo.do?companySeq=0001";
  EXPECT_EQ(
      lines[1],
      R"("0001","国土交通大臣（１）第0001号","令和５年４月１日から令和１０年３月３１日まで",)"
      R"("法人","平成１３年８月１日","株式会社一号","カブシキガイシャ","山田 太郎","ヤマダ タロウ",)"
      R"("本店","〒105-0001","東京都港区1-2-3","03-1111-2222","1,000万円","5,000万円",")" +
          url + "\"");
  EXPECT_NE(lines[2].find(R"("大阪支店","〒530-0001","大阪府大阪市北区1-1","06-1234-5678")"),
            std::string::npos);

  EXPECT_EQ(observer_.Calls(),
            (std::vector<std::string>{"reset 2", "step 1/2",
                                      "マンション管理業者 - 東京都 : 1/2 件 取得中...",
                                      "マンション管理業者 - 東京都 : 2/2 件 取得中...", "step 2/2",
                                      "マンション管理業者 - 大阪府 : 0/0 件 取得中...", "end"}));

  // One search per prefecture, then the business's summary and office page
  // once for both of its rows, paced.
  const auto& requests = http_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/TAKKEN/mansionKensaku.do");
  EXPECT_EQ(requests[0].referrer, std::string(kOrigin) + "/TAKKEN/mansionKensaku.do");
  EXPECT_NE(requests[0].body.find("&sv_kenCode=13&kenCode=13"), std::string::npos);
  EXPECT_EQ(requests[1].target, url);
  EXPECT_NE(requests[3].body.find("&sv_kenCode=27&kenCode=27"), std::string::npos);
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{500ms, 500ms, 300ms, 500ms}));
}

TEST_F(RetrievalJobTest, RentalHeadOfficeNeedsOnlyTheSummaryPage) {
  http_.SetPage(RentalSummaryUrl(kOrigin, "(02)000123"),
                test::RentalSummaryPage("国土交通大臣（０２）第０００１２３号", "株式会社賃貸",
                                        "カブシキガイシャチンタイ",
                                        "〒100-0001<br />東京都千代田区１－２", "03-0000-0000"));
  http_.AddSearchPage(test::ResultPage("1", {{"(02)000123", "本店"}}));

  JobReport report = Run(Setup(RegistryKind::CT, {12}));

  EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten);
  std::vector<std::string> lines = CsvLines(dir_ / "out.csv");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(R"("本店","〒100-0001","東京都千代田区1-2","03-0000-0000",)"),
            std::string::npos);
  // The identifier is percent-encoded into the address, and the column shows it as requested.
  EXPECT_NE(lines[1].find("ctGaiyo.do?sv_licenseNo=%2802%29000123\""), std::string::npos);
  ASSERT_EQ(http_.Requests().size(), 2u);
  EXPECT_EQ(http_.Requests()[0].target, "/TAKKEN/chintaiKensaku.do");
}

TEST_F(RetrievalJobTest, NothingFoundLeavesTheHeaderOnly) {
  http_.AddSearchPage(test::ResultPage("0", {}));
  JobReport report = Run(Setup(RegistryKind::MS, {0}));
  EXPECT_EQ(report.outcome, JobOutcome::NoRecords);
  EXPECT_EQ(ReadAll(dir_ / "out.csv"), CsvHeader(RegistryKind::MS) + "\r\n");
}

TEST_F(RetrievalJobTest, FailurePageMarksSiteFailureButKeepsEarlierRows) {
  AddCondominiumBusiness("0001", "株式会社一号");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  http_.AddSearchPage(test::FailurePage());
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));

  JobReport report = Run(Setup(RegistryKind::MS, {0, 1, 2}));

  EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
  EXPECT_EQ(CsvLines(dir_ / "out.csv").size(), 2u) << "header and the first prefecture's row";
  // Every prefecture is still searched, but nothing after the failure is fetched.
  int posts = 0;
  for (const auto& request : http_.Requests()) posts += request.method == "POST";
  EXPECT_EQ(posts, 3);
  EXPECT_EQ(http_.Requests().size(), 5u);
}

TEST_F(RetrievalJobTest, AfterTheFailurePageAPrefectureIsSearchedOnceAndNeverSplit) {
  http_.AddSearchPage(test::FailurePage());
  // More matches than the search lists: before the failure this would be read
  // in registration-number ranges.
  http_.AddSearchPage(test::ResultPage("1,005", {{"0001", "本店"}}));
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));

  JobReport report = Run(Setup(RegistryKind::MS, {0, 1, 2}));

  EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
  std::vector<std::string> targets;
  for (const auto& request : http_.Requests()) targets.push_back(request.target);
  EXPECT_EQ(targets.size(), 3u) << "one search per prefecture, nothing else";
  EXPECT_EQ(report.splitPrefectures, 0);
  EXPECT_EQ(report.losses.Find(LossKind::NotReadAfterFailure)->prefectures,
            (std::vector<int>{1, 2}));
}

TEST_F(RetrievalJobTest, UnreachableRegisterIsASiteFailureNotNothingFound) {
  // No search page at all: every POST fails as if the register did not answer.
  JobReport report = Run(Setup(RegistryKind::CT, {0, 1}));
  EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
  EXPECT_EQ(ReadAll(dir_ / "out.csv"), CsvHeader(RegistryKind::CT) + "\r\n");
  EXPECT_EQ(report.losses.Find(LossKind::PrefectureFailed)->prefectures, std::vector<int>{0});
  EXPECT_EQ(report.losses.Find(LossKind::NotReadAfterFailure)->prefectures, std::vector<int>{1});
}

// Two searches in a row that fail the same way: the register is down, and
// the prefectures after them are told as not read without a request. The
// search after a failed one is sent once: it only confirms the failure.
TEST_F(RetrievalJobTest, TwoSearchesFailingAlikeEndTheSearching) {
  const TransferResult refused{false, 0, TransferFailure::ConnectionRefused, "refused", {}};
  const TransferResult busy{false, 503, TransferFailure::HttpStatus, "503", {}};
  struct Case {
    std::string what;
    std::vector<TransferResult> answers;  // to the requests in order; then refused
    std::size_t requests;
    std::vector<int> notRead;
  };
  const std::vector<Case> cases = {
      {"refused twice", {refused, refused, refused, refused}, 4, {1, 2, 3}},
      // The first search's three tries, then 503, refused, refused.
      {"refused, then busy", {refused, refused, refused, busy, refused}, 6, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTransport http;
    for (std::size_t n = 1; n <= 20; ++n) {
      http.FailRequestWith(n, n <= c.answers.size() ? c.answers[n - 1] : refused);
    }
    RecordingObserver observer;
    JobFlags flags;
    JobSetup setup = Setup(RegistryKind::MS, {0, 1, 2, 3});
    RunRetrievalJob(setup, http, observer, flags, [](std::chrono::milliseconds) {});
    const JobReport report = observer.Report();

    EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
    EXPECT_EQ(http.Requests().size(), c.requests);
    EXPECT_EQ(report.losses.Find(LossKind::PrefectureFailed)->prefectures, std::vector<int>{0});
    EXPECT_EQ(report.losses.Find(LossKind::NotReadAfterFailure)->prefectures, c.notRead);
    EXPECT_EQ(report.siteFailureKind, TransferFailure::ConnectionRefused);
  }
}

// Two detail pages in a row, of two businesses, that fail as a register out
// of reach does, the same way: the register is down. Neither the second
// page's row nor the rows held since the first are written (a resumed run
// reads them); the prefecture and the ones after it are told as not read.
// Anything else keeps the rows, in the register's order.
TEST_F(RetrievalJobTest, TwoDetailPagesFailingAsOutOfReachEndTheJob) {
  const TransferResult refused{false, 0, TransferFailure::ConnectionRefused, "refused", {}};
  const TransferResult silent{false, 0, TransferFailure::TimedOut, "no byte for 30 s", {}};
  const TransferResult untrusted{false, 0, TransferFailure::TlsVerification, "certificate", {}};
  // Requests: 1 the search, then summary and office page of 0001 (2, 3),
  // 0002 (4, 5) and 0003 (6, 7); after them one search per later prefecture.
  struct Case {
    std::string what;
    std::map<std::size_t, TransferResult> failing;  // by request number
    std::size_t requests;
    std::vector<std::string> written;  // the businesses of the rows, in order
    bool down;
    int pagesFailed;
  };
  const auto from = [](std::size_t first, std::size_t last, const TransferResult& result) {
    std::map<std::size_t, TransferResult> failing;
    for (std::size_t n = first; n <= last; ++n) failing.emplace(n, result);
    return failing;
  };
  const std::vector<Case> cases = {
      // 0002's summary page tried three times, its office page and 0003's
      // summary page once each.
      {"refused from 0002 on", from(4, 40, refused), 8, {"0001"}, true, 0},
      // 0002's row is made, but held until 0003's summary page shows the
      // register down.
      {"silent from 0002's office page on", from(5, 40, silent), 8, {"0001"}, true, 0},
      {"certificate refused from 0002 on", from(4, 40, untrusted), 6, {"0001"}, true, 0},
      // One business's pages only: a resumed run would meet them again.
      {"refused for 0002 only", from(4, 7, refused), 11, {"0001", "0002", "0003"}, false, 2},
      {"refused for one page, then answering",
       from(4, 6, refused),
       11,
       {"0001", "0002", "0003"},
       false,
       1},
      {"refused, then silent: not the same failure",
       [&] {
         auto failing = from(4, 6, refused);
         failing.emplace(7, silent);
         return failing;
       }(),
       11,
       {"0001", "0002", "0003"},
       false,
       2},
      // Answers of the register about one business each.
      {"404 twice",
       from(4, 5, {false, 404, TransferFailure::HttpStatus, "404", {}}),
       9,
       {"0001", "0002", "0003"},
       false,
       2},
      // The prefecture's last page: its row is written when the walk ends.
      {"refused on the last page", from(7, 9, refused), 11, {"0001", "0002", "0003"}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTransport http;
    for (const char* id : {"0001", "0002", "0003"}) {
      http.SetPage(CondominiumSummaryUrl(kOrigin, id),
                   test::CondominiumSummaryPage(id, "株式会社", "カブシキガイシャ", "東京都"));
      http.SetPage(CondominiumOfficeUrl(kOrigin, id),
                   test::OfficePage({{"本店", "〒1<br />東京都", "03"}}));
    }
    http.AddSearchPage(
        test::ResultPage("3", {{"0001", "本店"}, {"0002", "本店"}, {"0003", "本店"}}));
    http.AddSearchPage(test::ResultPage("0", {}));
    http.AddSearchPage(test::ResultPage("0", {}));
    for (const auto& [number, result] : c.failing) http.FailRequestWith(number, result);
    RecordingObserver observer;
    JobFlags flags;
    const JobSetup setup = Setup(RegistryKind::MS, {0, 1, 2});
    RunRetrievalJob(setup, http, observer, flags, [](std::chrono::milliseconds) {});
    const JobReport report = observer.Report();

    EXPECT_EQ(http.Requests().size(), c.requests);
    std::vector<std::string> written;
    for (const std::string& line : CsvLines(setup.outputPath)) written.push_back(line.substr(1, 4));
    written.erase(written.begin());  // the header
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(report.losses.Count(LossKind::PagesFailed), c.pagesFailed);
    // At most one row, never reported as a change.
    EXPECT_EQ(report.rowsWithFailedPages.size(), c.pagesFailed > 0 ? 1u : 0u);
    if (c.down) {
      EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
      EXPECT_EQ(report.siteFailureKind, c.failing.rbegin()->second.failure);
      ASSERT_NE(report.losses.Find(LossKind::NotReadAfterFailure), nullptr);
      EXPECT_EQ(report.losses.Find(LossKind::NotReadAfterFailure)->prefectures,
                (std::vector<int>{0, 1, 2}));
    } else {
      EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten);
      EXPECT_EQ(report.losses.Find(LossKind::NotReadAfterFailure), nullptr);
    }
  }
}

// A register whose count is no count: every search announces 999,999,999
// and lists the two businesses it has within the range asked for. The range
// searches end at once, and the rest of the count is told as not listed.
TEST_F(RetrievalJobTest, ACountThatNeverAddsUpCostsAFewSearches) {
  auto bound = [](const std::string& body, const std::string& key, long open) {
    const std::size_t at = body.find("&" + key + "=");
    if (at == std::string::npos) return open;
    const std::string value =
        body.substr(at + key.size() + 2, body.find('&', at + 1) - at - key.size() - 2);
    return value.empty() ? open : std::stol(value);
  };
  struct Case {
    std::vector<long> numbers;  // the registration numbers of the businesses it has
    int searches;
  };
  const std::vector<Case> cases = {
      {{1234, 5678}, 3},       // the prefecture's search and one split
      {{1234, 5'000'123}, 3},  // one in each half
      {{}, 1},                 // nothing listed: no range would list anything
  };
  for (const Case& c : cases) {
    const std::vector<long>& numbers = c.numbers;
    SCOPED_TRACE(numbers.size());
    FakeTransport http;
    for (long number : numbers) {
      const std::string id = std::to_string(number);
      http.SetPage(CondominiumSummaryUrl(kOrigin, id),
                   test::CondominiumSummaryPage(id, "株式会社", "カブシキガイシャ", "東京都"));
      http.SetPage(CondominiumOfficeUrl(kOrigin, id),
                   test::OfficePage({{"本店", "〒1<br />東京都", "03"}}));
    }
    http.OnRequest([&](const FakeTransport::Request& request) {
      if (request.method != "POST") return;
      const long from = bound(request.body, "licenseNoFrom", 0);
      const long to = bound(request.body, "licenseNoTo", 9'999'999);
      std::vector<test::ListedOffice> rows;
      for (long number : numbers) {
        if (number >= from && number <= to) rows.push_back({std::to_string(number), "本店"});
      }
      http.AddSearchPage(test::ResultPage("999,999,999", rows));
    });
    RecordingObserver observer;
    JobFlags flags;
    RunRetrievalJob(Setup(RegistryKind::MS, {12}), http, observer, flags,
                    [](std::chrono::milliseconds) {});
    const JobReport report = observer.Report();

    int searches = 0;
    for (const auto& request : http.Requests()) searches += request.method == "POST";
    const int rows = static_cast<int>(numbers.size());
    EXPECT_EQ(searches, c.searches);
    EXPECT_EQ(report.rowsWritten, rows);
    EXPECT_EQ(report.losses.Count(LossKind::RowsNotListed), 999'999'999 - rows);
    EXPECT_EQ(report.losses.Count(LossKind::PrefectureCut), 0);
  }
}

TEST_F(RetrievalJobTest, StopDuringTheSecondPrefectureKeepsWholeRowsAndSearchesNoMore) {
  AddCondominiumBusiness("0001", "株式会社一号");
  AddCondominiumBusiness("0002", "株式会社二号");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  http_.AddSearchPage(test::ResultPage("2", {{"0002", "本店"}, {"0001", "本店"}}));
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  // The stop arrives while the second prefecture's first business is being read.
  http_.OnRequest([this](const FakeTransport::Request& request) {
    if (request.target == CondominiumSummaryUrl(kOrigin, "0002")) flags_.stopRequested = true;
  });

  JobReport report = Run(Setup(RegistryKind::MS, {0, 1, 2}));

  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten);
  std::vector<std::string> lines = CsvLines(dir_ / "out.csv");
  ASSERT_EQ(lines.size(), 2u) << "header and the first prefecture; the row being read is dropped";
  EXPECT_EQ(lines[1].substr(0, 7), R"("0001",)");
  EXPECT_EQ(report.rowsWritten, 1);
  // The stop skips that business's office page and the third prefecture.
  EXPECT_EQ(http_.Requests().back().target, CondominiumSummaryUrl(kOrigin, "0002"));
}

TEST_F(RetrievalJobTest, CountsWhatTheUserWouldSilentlyLose) {
  // A detail page that cannot be fetched, and more matches than the page lists
  // for a single registration number.
  http_.AddSearchPage(test::ResultPage("1,005", {{"0404", "本店"}}));
  JobSetup setup = Setup(RegistryKind::MS, {0});
  setup.criteria.licenseNoFrom = setup.criteria.licenseNoTo = "404";
  JobReport report = Run(setup);
  EXPECT_EQ(report.losses.Count(LossKind::PagesFailed), 2);
  EXPECT_EQ(report.losses.Count(LossKind::PrefectureCut), 1);
  EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten) << "the row is written with empty fields";
}

TEST_F(RetrievalJobTest, TheReportNamesEachPrefectureThatLostSomething) {
  AddCondominiumBusiness("0001", "株式会社一号");
  http_.AddSearchPage(test::ResultPage("5", {{"0001", "本店"}}));    // 0: cut short
  http_.AddSearchPage(test::ResultPage("abc", {{"0001", "本店"}}));  // 1: count not a number
  http_.AddSearchPage(test::ResultPage("-5", {{"0001", "本店"}}));   // 2: negative count
  http_.AddSearchPage(test::ResultPage("3", {{"", "本店"}, {"0001", "本店"}, {"", "支店"}}));
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));  // 4: complete
  http_.AddSearchPage(test::FailurePage());                        // 5
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));  // 6: after the failure

  // One registration number: a page cut short cannot be split any further.
  JobSetup setup = Setup(RegistryKind::MS, {0, 1, 2, 3, 4, 5, 6});
  setup.criteria.licenseNoFrom = setup.criteria.licenseNoTo = "1";
  JobReport report = Run(setup);

  const JobLosses& losses = report.losses;
  EXPECT_EQ(losses.Find(LossKind::PrefectureCut)->prefectures, std::vector<int>{0});
  EXPECT_EQ(losses.Find(LossKind::CountUnreadable)->prefectures, (std::vector<int>{1, 2}));
  EXPECT_EQ(losses.Find(LossKind::RowsWithoutIdentifier)->prefectures, std::vector<int>{3});
  EXPECT_EQ(losses.Count(LossKind::RowsWithoutIdentifier), 2);
  EXPECT_EQ(losses.Find(LossKind::PrefectureFailed)->prefectures, std::vector<int>{5});
  EXPECT_EQ(losses.Find(LossKind::NotReadAfterFailure)->prefectures, std::vector<int>{6});
  EXPECT_TRUE(report.Incomplete());
  EXPECT_EQ(report.rowsWritten, 3) << "prefectures 0, 3 and 4";

  // What each prefecture gave, for a summary per prefecture.
  ASSERT_EQ(report.tallies.size(), 7u);
  const PrefectureTally& cut = report.tallies[0];
  EXPECT_EQ((std::vector<int>{cut.position, cut.announced, cut.resultRows, cut.rowsWritten,
                              cut.rowsNotRetrieved}),
            (std::vector<int>{0, 5, 1, 1, 4}));
  const PrefectureTally& unreadable = report.tallies[1];
  EXPECT_EQ(unreadable.announced, -1);
  EXPECT_EQ(unreadable.rowsNotRetrieved, 0);
  const PrefectureTally& withoutId = report.tallies[3];
  EXPECT_EQ(
      (std::vector<int>{withoutId.resultRows, withoutId.rowsWritten, withoutId.rowsNotRetrieved}),
      (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(report.tallies[6].resultRows, 0) << "not read after the failure";
}

// Every kind of loss in one job, each with its count and its prefectures, in
// the order the report lists them.
TEST_F(RetrievalJobTest, EveryKindOfLossIsOneFactOfTheReport) {
  test::EveryLossPages(http_, kOrigin);
  JobSetup setup = Setup(RegistryKind::MS, {});
  setup.criteria = test::EveryLossCriteria();
  JobReport report = Run(setup);

  EXPECT_EQ(report.outcome, JobOutcome::SiteFailure);
  const std::vector<Loss>& losses = report.losses.All();
  const std::vector<test::ExpectedLoss> expected = test::EveryLossExpected();
  ASSERT_EQ(losses.size(), expected.size());
  for (std::size_t i = 0; i < losses.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(expected[i].kind));
    EXPECT_EQ(losses[i].kind, expected[i].kind);
    EXPECT_EQ(losses[i].count, expected[i].count);
    EXPECT_EQ(losses[i].prefectures, expected[i].prefectures);
  }
}

TEST_F(RetrievalJobTest, ACompleteRunIsNotIncomplete) {
  AddCondominiumBusiness("0001", "株式会社一号");
  http_.AddSearchPage(test::ResultPage("1", {{"0001", "本店"}}));
  http_.AddSearchPage(test::ResultPage("0", {}));
  JobReport report = Run(Setup(RegistryKind::MS, {0, 1}));
  EXPECT_FALSE(report.Incomplete());
  EXPECT_TRUE(report.losses.Empty());
  EXPECT_EQ(report.errorKind, JobError::None);
}

TEST_F(RetrievalJobTest, AFailedWriteEndsTheJobAtOnceNamingTheFile) {
  // A disk with no room left: not even the header goes in.
  JobSetup setup = Setup(RegistryKind::MS, {0, 1});
  setup.outputPath = dir_ / "full.csv";
  RecordFile full = test::FillingRecordFile(setup.outputPath, 0);
  ASSERT_TRUE(full.IsOpen());
  setup.heldOutput = &full;
  http_.AddSearchPage(test::ResultPage("0", {}));

  JobReport report = Run(setup);

  EXPECT_EQ(report.errorKind, JobError::OutputWriteFailed);
  EXPECT_NE(report.error.find("full.csv"), std::string::npos) << report.error;
  EXPECT_NE(report.error.find(std::strerror(ENOSPC)), std::string::npos) << report.error;
  EXPECT_TRUE(http_.Requests().empty()) << "the header could not be written";
}

TEST_F(RetrievalJobTest, AnUnexpectedErrorEndsTheJobAndIsReported) {
  AddCondominiumBusiness("0001", "株式会社一号");
  AddCondominiumBusiness("0002", "株式会社二号");
  http_.AddSearchPage(test::ResultPage("2", {{"0001", "本店"}, {"0002", "本店"}}));
  http_.OnRequest([](const FakeTransport::Request& request) {
    if (request.target == CondominiumSummaryUrl(kOrigin, "0002")) throw std::bad_alloc();
  });

  JobReport report = Run(Setup(RegistryKind::MS, {0}));

  EXPECT_EQ(report.errorKind, JobError::Unexpected);
  EXPECT_FALSE(report.error.empty());
  EXPECT_EQ(report.rowsWritten, 1);
  EXPECT_EQ(CsvLines(dir_ / "out.csv").size(), 2u) << "the row written before stays whole";
}

TEST_F(RetrievalJobTest, OutputThatCannotBeOpenedEndsTheJobBeforeAnyRequest) {
  JobSetup setup = Setup(RegistryKind::MS, {0});
  setup.outputPath = dir_ / "missing-folder" / "out.csv";
  JobReport report = Run(setup);
  EXPECT_FALSE(report.outputOpened);
  EXPECT_EQ(report.errorKind, JobError::OutputNotCreated);
  EXPECT_FALSE(report.error.empty());
  EXPECT_TRUE(http_.Requests().empty());
  EXPECT_EQ(observer_.Calls(), std::vector<std::string>{"end"});
}

TEST_F(RetrievalJobTest, WorkerThreadRunsTheJobAndHonoursAStopRequest) {
  for (int i = 0; i < 47; ++i) http_.AddSearchPage(test::ResultPage("0", {}));
  std::vector<int> all;
  for (int i = 0; i < 47; ++i) all.push_back(i);
  std::atomic<bool> release{false};
  {
    TMyThread worker(Setup(RegistryKind::MS, all), std::make_unique<test::BorrowedTransport>(http_),
                     observer_, [&release](std::chrono::milliseconds) {
                       while (!release) std::this_thread::yield();
                     });
    EXPECT_TRUE(worker.Flags().runningFlag);
    worker.RequestStop();
    release = true;
  }  // joins
  EXPECT_EQ(observer_.Ends(), 1);
  EXPECT_TRUE(observer_.Report().stopped);
  EXPECT_EQ(http_.Requests().size(), 1u) << "the stop ends the job after the first prefecture";
}

}  // namespace
}  // namespace qv
