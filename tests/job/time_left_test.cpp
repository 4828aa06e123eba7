// The estimate of the time left, on a simulated paced run with a clock that
// only the pauses and the requests move.
#include "job/time_left.h"

#include <gtest/gtest.h>

#include <cmath>

#include "job/retrieval_job.h"
#include "platform/cp932.h"
#include "register/detail_pages.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"
#include "support/server_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kOrigin = "https://register.test";

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  SteadyClock Reader() {
    return [this] { return now; };
  }
};

TEST(TimeLeftEstimateTest, CurrentPrefectureIsExactInPausesAndTheRestProjected) {
  FakeClock clock;
  TimeLeftEstimate estimate(clock.Reader(), 3);
  EXPECT_FALSE(estimate.Left({})) << "nothing is known before the first count";

  estimate.StartPrefecture();
  // Before any pause the requests' own time is unknown: the pauses alone.
  EXPECT_EQ(estimate.Left({.total = 4, .listedRowsLeft = 4, .listedPauseLeft = 2000ms}),
            2000ms + 2 * 2000ms);

  // Two rows done in 2 s by four requests, 1.6 s of it in pauses: a request
  // takes 100 ms besides its pause, a row 1 s in all.
  estimate.PauseTaken(1600ms);
  clock.now += 2000ms;
  const PrefectureWork work{.rowsDone = 2,
                            .total = 10,
                            .listedRowsLeft = 2,
                            .listedRequestsLeft = 2,
                            .listedPauseLeft = 800ms,
                            .requestsSent = 4};
  // Listed: 800 ms of pauses and two requests; six rows not listed yet at
  // 1 s each; the two prefectures after it each as long as this one in all.
  const milliseconds current = 800ms + 2 * 100ms + 6 * 1000ms;
  EXPECT_EQ(estimate.Left(work), current + 2 * (2000ms + current));
  EXPECT_EQ(estimate.RowsDone(work), 2);
  EXPECT_EQ(estimate.Elapsed(), 2000ms);

  // Once a prefecture is done, the later ones are projected from its time.
  clock.now += 8000ms;
  estimate.EndPrefecture(10);
  estimate.StartPrefecture();
  EXPECT_EQ(estimate.Left({}), 2 * 10000ms) << "an unsearched prefecture costs the mean";
  clock.now += 3000ms;
  EXPECT_EQ(estimate.Left({}), 7000ms + 10000ms);
  EXPECT_EQ(estimate.RowsDone({.rowsDone = 3}), 13);
}

TEST(PlannedRowCostsTest, EachBusinessCostsItsPagesOnceAndCachedOnesNothing) {
  FakeClock clock;
  test::FakeTransport http;
  std::atomic<bool> stop{false};
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  class NullSink : public RecordSink {
    void AppendCompanyRecord(const CompanyRecord&) override {}
  } sink;
  ScanCounters counters;
  ScanContext ctx{.http = http,
                  .pageFile = {},
                  .origin = kOrigin,
                  .pause = {},
                  .stopRequested = stop,
                  .jobOutcome = outcome,
                  .output = sink,
                  .showStatus = {},
                  .counters = counters};
  CachedBusiness& cached = ctx.pageCache.Entry("9");
  cached.summaryFields = std::vector<std::string>{};
  cached.officeLines = std::vector<std::string>{};

  const std::string head = Cp932("本店");
  const std::string branch = Cp932("大阪支店");
  const std::vector<ListedRow> rows = {{"1", head}, {"1", branch}, {"2", head},
                                       {"9", head}, {"9", branch}, {"", "x"}};
  // The rental kind reads a head office from its summary page alone.
  EXPECT_EQ(PlannedRowCosts(ctx, DetailProfileOf(RegistryKind::CT), rows),
            (std::vector<RowCost>{{1, 500ms}, {1, 300ms}, {1, 500ms}, {}, {}, {}}));
  // The condominium kind needs the office page for the head office too.
  EXPECT_EQ(PlannedRowCosts(ctx, DetailProfileOf(RegistryKind::MS), rows),
            (std::vector<RowCost>{{2, 800ms}, {}, {2, 800ms}, {}, {}, {}}));
}

// Records the estimate and the simulated time of every status line.
class EstimateObserver : public JobObserver {
 public:
  explicit EstimateObserver(const FakeClock& clock) : clock_(clock) {}
  struct Seen {
    std::chrono::steady_clock::time_point at;
    std::optional<milliseconds> left;
    int prefecture;  // 1-based
    int total;       // the prefecture's count; 0 before its search
  };
  void ResetProgress(int) override {}
  void StepProgress(const StatusSnapshot& s) override {
    seen.push_back({clock_.now, s.timeLeft, s.prefectureIndex, s.prefectureTotal});
  }
  void ShowStatus(const StatusSnapshot& s) override {
    seen.push_back({clock_.now, s.timeLeft, s.prefectureIndex, s.prefectureTotal});
    lastRowsDone = s.rowsDone;
  }
  void JobEnded(const JobReport&) override { end = clock_.now; }

  std::vector<Seen> seen;
  std::chrono::steady_clock::time_point end{};
  int lastRowsDone = 0;

 private:
  const FakeClock& clock_;
};

struct PacedRun {
  const char* name;
  // Per prefecture, the offices each business lists (1 to 3).
  std::vector<std::vector<int>> prefectures;
  // Whether the prefectures still to come are alike, so that the mean time
  // per prefecture can hold for them; otherwise only the last prefecture,
  // whose time is all counted, is held to the bound.
  bool alike;
};

// Every status line's estimate against the time the simulated run really
// took from there, leaving out its last tenth, where a few hundred
// milliseconds are a large share.
void CheckPacedRun(const PacedRun& run) {
  SCOPED_TRACE(run.name);
  const auto dir = test::MakeTempDir("time-left");
  FakeClock clock;
  test::FakeTransport http;
  // Every request takes a while besides the pause after it.
  http.OnRequest([&](const test::FakeTransport::Request&) { clock.now += 150ms; });

  const std::vector<std::string> offices = {"本店", "大阪支店", "福岡支店"};
  int next = 1;
  int rowsInAll = 0;
  for (const std::vector<int>& businesses : run.prefectures) {
    std::vector<test::ListedOffice> listed;
    for (int officeCount : businesses) {
      const std::string id = std::to_string(next++);
      http.SetPage(
          CondominiumSummaryUrl(kOrigin, id),
          test::CondominiumSummaryPage("第" + id + "号", "会社" + id, "カイシャ", "東京都港区１"));
      http.SetPage(
          CondominiumOfficeUrl(kOrigin, id),
          test::OfficePage({{offices[0], "〒105-0001<br />東京都港区１", "03-1111-2222"},
                            {offices[1], "〒530-0001<br />大阪府大阪市", "06-1234-5678"},
                            {offices[2], "〒810-0001<br />福岡県福岡市", "092-111-2222"}}));
      for (int o = 0; o < officeCount; ++o) listed.push_back({id, offices[o]});
    }
    rowsInAll += static_cast<int>(listed.size());
    http.AddSearchPage(test::ResultPage(std::to_string(listed.size()), listed));
  }

  JobSetup setup;
  setup.criteria.kind = RegistryKind::MS;
  for (std::size_t p = 0; p < run.prefectures.size(); ++p) {
    setup.criteria.prefectures.push_back(static_cast<int>(p));
  }
  setup.outputPath = dir / "out.csv";
  setup.pageFile = dir / "tmp.dat";
  setup.origin = kOrigin;
  setup.clock = clock.Reader();
  EstimateObserver observer(clock);
  JobFlags flags;
  RunRetrievalJob(setup, http, observer, flags, [&](milliseconds d) { clock.now += d; });
  std::filesystem::remove_all(dir);

  ASSERT_EQ(observer.lastRowsDone, rowsInAll);
  const double whole =
      std::chrono::duration<double, std::milli>(observer.end - FakeClock{}.now).count();
  int checked = 0;
  for (const auto& seen : observer.seen) {
    if (!run.alike &&
        (seen.prefecture < static_cast<int>(run.prefectures.size()) || seen.total == 0)) {
      continue;
    }
    const double actual = std::chrono::duration<double, std::milli>(observer.end - seen.at).count();
    if (actual < whole / 10 || !seen.left) continue;
    EXPECT_NEAR(static_cast<double>(seen.left->count()), actual, actual / 10)
        << "at " << (whole - actual) << " ms of " << whole << " ms";
    ++checked;
  }
  EXPECT_GT(checked, 3) << "the estimate is there through the run";
}

TEST(TimeLeftJobTest, EstimateStaysWithinTenPercentOfAPacedRun) {
  // The sample register's 東京都: five businesses, nine rows.
  const std::vector<int> tokyo = {3, 2, 2, 1, 1};
  const PacedRun runs[] = {
      {"three prefectures like the sample's 東京都", {tokyo, tokyo, tokyo}, true},
      {"a larger prefecture of the same mix",
       {[&] {
         std::vector<int> many;
         for (int i = 0; i < 40; ++i) {
           many.insert(many.end(), tokyo.begin(), tokyo.end());
         }
         return many;
       }()},
       true},
      // The sample's condominium prefectures in their sizes, the largest
      // last: once its count is known the estimate is exact in pauses.
      {"the sample's uneven prefectures",
       {{1, 2, 1}, {1}, {2, 1, 1}, {1}, {2, 2, 1}, tokyo},
       false},
  };
  for (const PacedRun& run : runs) CheckPacedRun(run);
}

}  // namespace
}  // namespace qv
