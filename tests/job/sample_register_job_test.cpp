// Whole jobs against the bundled sample register over HTTPS, without pauses:
// prefectures with more matches than one search lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "job/retrieval_job.h"
#include "platform/https/https_transport.h"
#include "quiet_observer.h"
#include "support/server_process.h"

namespace qv {
namespace {

// Script of the sample register, which each test::ServerProcess runs as its own server; the
// arguments given after it, such as "--search-limit", change how many rows one search lists.
constexpr const char* kSampleRegister = "tools/sample-register/sample_register.py";

// The value of `&key=` in a logged form body.
std::string FormValue(const std::string& request, const std::string& key) {
  // Only a field after an '&' is found, so a key at the very start of the body gives "?"; the
  // value runs to the next '&', CR or LF, or to the end of the request, so "&licenseNoTo=" at the
  // end gives "".
  const std::string field = "&" + key + "=";
  const std::size_t at = request.find(field);
  if (at == std::string::npos) return "?";
  const std::size_t start = at + field.size();
  return request.substr(start, request.find_first_of("&\r\n", start) - start);
}

// What one job against one server leaves: its report, its output lines and how many searches it
// sent.
struct JobRun {
  JobReport report;
  std::vector<std::string> lines;  // CSV lines with the origin taken out
  int searches = 0;
};

class SampleRegisterJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeHttp(); }
  void SetUp() override { dir_ = test::MakeTempDir("sample-job"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  JobRun Run(const test::ServerProcess& server, const SearchCriteria& criteria) {
    // The log is counted first so that only the requests of this run count as its searches.
    const std::size_t logged = server.Requests().size();
    JobSetup setup;
    setup.criteria = criteria;
    setup.outputPath = dir_ / "out.csv";
    setup.pageFile = dir_ / "page.dat";
    setup.origin = server.Origin();
    TransportSettings settings;
    settings.origin = server.Origin();
    settings.caFile = server.CaFile().string();
    auto http = MakeHttpsTransport(settings);
    test::QuietObserver observer;
    JobFlags flags;
    // The pause callback does nothing, so the job runs without waiting between requests.
    RunRetrievalJob(setup, *http, observer, flags, [](std::chrono::milliseconds) {});

    JobRun run;
    run.report = observer.report;
    std::ifstream in(setup.outputPath, std::ios::binary);
    const std::string csv{std::istreambuf_iterator<char>(in), {}};
    // Lines end at CRLF; bytes after the last CRLF are not kept.
    for (std::size_t start = 0, end; (end = csv.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      std::string line = csv.substr(start, end - start);
      const std::size_t origin = line.find(server.Origin());
      // The first occurrence of the origin is taken out so that rows fetched from two servers on
      // different ports compare equal.
      if (origin != std::string::npos) line.erase(origin, server.Origin().size());
      run.lines.push_back(std::move(line));
    }
    const std::vector<std::string> requests = server.Requests();
    for (std::size_t i = logged; i < requests.size(); ++i) {
      // Each POST is one search; the GETs for detail pages are not counted.
      run.searches += requests[i].starts_with("POST ");
    }
    return run;
  }

  static SearchCriteria Tokyo(RegistryKind kind, int sort, std::string from = {},
                              std::string to = {}) {
    SearchCriteria criteria;
    criteria.kind = kind;
    // Position 12, whose nine rows the tests below expect for 東京都.
    criteria.prefectures = {12};
    criteria.sortChoice = sort;
    criteria.licenseNoFrom = std::move(from);
    criteria.licenseNoTo = std::move(to);
    return criteria;
  }

  std::filesystem::path dir_;
};

// Sorted by registration number, the ranges give exactly the register's own
// order: the file equals the one a register without a limit gives.
TEST_F(SampleRegisterJobTest, RangesKeepTheNumberOrderOfSortsZeroAndOne) {
  test::ServerProcess unlimited(kSampleRegister);
  // At most four rows per search, so the nine rows of 東京都 only come by splitting the prefecture
  // into number ranges.
  test::ServerProcess limited(kSampleRegister, {"--search-limit", "4"});
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    for (int sort : {0, 1}) {
      SCOPED_TRACE(std::string(kind == RegistryKind::MS ? "MS" : "CT") + " sort " +
                   std::to_string(sort));
      const JobRun whole = Run(unlimited, Tokyo(kind, sort));
      const JobRun split = Run(limited, Tokyo(kind, sort));
      EXPECT_EQ(whole.lines.size(), 10u) << "header and the nine rows of 東京都";
      EXPECT_EQ(split.lines, whole.lines);
      EXPECT_EQ(whole.searches, 1);
      // One search that hits the limit, then at least two ranges.
      EXPECT_GT(split.searches, 2);
      EXPECT_EQ(whole.report.splitPrefectures, 0);
      EXPECT_EQ(split.report.splitPrefectures, 1);
      EXPECT_EQ(split.report.losses.Count(LossKind::PrefectureCut), 0);
      EXPECT_EQ(split.report.losses.Count(LossKind::RowsNotListed), 0);
    }
  }
}

TEST_F(SampleRegisterJobTest, OtherSortsGiveEveryRowOnceRangeByRange) {
  test::ServerProcess unlimited(kSampleRegister);
  test::ServerProcess limited(kSampleRegister, {"--search-limit", "4"});
  // These sorts are not by number, so the split run's order can differ; the lines are compared
  // sorted, after a check that none repeats.
  for (int sort : {2, 5, 6}) {
    SCOPED_TRACE(sort);
    std::vector<std::string> whole = Run(unlimited, Tokyo(RegistryKind::MS, sort)).lines;
    std::vector<std::string> split = Run(limited, Tokyo(RegistryKind::MS, sort)).lines;
    // A set drops duplicates, so equal sizes mean no line was written twice.
    EXPECT_EQ(std::set<std::string>(split.begin(), split.end()).size(), split.size())
        << "no row twice";
    std::sort(whole.begin(), whole.end());
    std::sort(split.begin(), split.end());
    EXPECT_EQ(split, whole);
  }
}

TEST_F(SampleRegisterJobTest, RangesStayWithinTheUsersBounds) {
  struct Case {
    std::string from, to, limit;
    int truncated;
  };
  // 1204 has three offices: with a limit of two, that one number is still short.
  const std::vector<Case> cases = {{"1000", "3400", "3", 0}, {"900", "", "2", 1}};
  test::ServerProcess unlimited(kSampleRegister);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to + " limit " + c.limit);
    // A fresh server per case, so its request log holds only this case's searches.
    test::ServerProcess limited(kSampleRegister, {"--search-limit", c.limit});
    const JobRun whole = Run(unlimited, Tokyo(RegistryKind::MS, 0, c.from, c.to));
    const JobRun split = Run(limited, Tokyo(RegistryKind::MS, 0, c.from, c.to));
    EXPECT_EQ(split.report.splitPrefectures, 1);
    EXPECT_EQ(split.report.losses.Count(LossKind::PrefectureCut), c.truncated);
    if (c.truncated == 0) {
      EXPECT_EQ(split.lines, whole.lines);
    } else {
      // Every row but the third office of the number that does not fit.
      EXPECT_EQ(split.lines.size() + 1, whole.lines.size());
    }
    // An empty bound is checked as open: 0 below and 9999999 above.
    const long from = c.from.empty() ? 0 : std::stol(c.from);
    const long to = c.to.empty() ? 9999999 : std::stol(c.to);
    // Every range after the first search must stay inside the user's bounds, e.g. 1000..3400
    // allows no range starting at 999.
    for (const std::string& request : limited.Requests()) {
      if (!request.starts_with("POST ")) continue;
      const std::string low = FormValue(request, "licenseNoFrom");
      const std::string high = FormValue(request, "licenseNoTo");
      if (low == c.from && high == c.to) continue;  // the first search, as the user gave it
      EXPECT_GE(std::stol(low), from);
      EXPECT_LE(std::stol(high), to);
    }
  }
}

TEST_F(SampleRegisterJobTest, AnnouncedRowsThatNoRangeListsAreCounted) {
  // 北海道 announces 1001 rows more than it has whenever no condition is set.
  test::ServerProcess limited(kSampleRegister, {"--search-limit", "3"});
  SearchCriteria criteria = Tokyo(RegistryKind::MS, 0);
  // Position 0, the prefecture the comment above names, which the limited server announces with
  // 1001 more rows than it lists.
  criteria.prefectures = {0};
  const JobRun run = Run(limited, criteria);
  // Rows announced but listed by no range are counted as a loss rather than cutting the
  // prefecture.
  EXPECT_EQ(run.report.losses.Count(LossKind::RowsNotListed), 1001);
  EXPECT_EQ(run.report.losses.Count(LossKind::PrefectureCut), 0);
  EXPECT_EQ(run.lines.size(), 5u) << "header and the four rows it has";
}

}  // namespace
}  // namespace qv
