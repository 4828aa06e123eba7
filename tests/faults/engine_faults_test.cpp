// The retrieval job with the real HTTPS transport against a register that
// misbehaves: every fault ends the job within its limits, the CSV holds whole
// rows only, every row not touched by the fault is the row of a clean run,
// and what was lost is counted with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_register.h"
#include "job/resume_file.h"
#include "job/retrieval_job.h"
#include "platform/cp932.h"
#include "platform/https/https_transport.h"
#include "register/prefectures.h"
#include "support/csv_rows.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::FaultRegister;

class ReportKeeper : public JobObserver {
 public:
  void ResetProgress(int) override {}
  void StepProgress(const StatusSnapshot&) override {}
  void ShowStatus(const StatusSnapshot&) override {}
  void JobEnded(const JobReport& report) override {
    report_ = report;
    ended_ = Clock::now();
  }
  const JobReport& Report() const { return report_; }
  Clock::time_point Ended() const { return ended_; }

 private:
  JobReport report_;
  Clock::time_point ended_;
};

struct RunOptions {
  TransferLimits limits = Quick();
  int retries = 0;
  bool trustServer = true;            // false: the system's CA store
  std::optional<std::string> origin;  // instead of the server's
  std::optional<fs::path> pageFile;   // instead of one in the run's folder
  std::string resumeFrom;             // what an earlier run wrote, to go on with

  static TransferLimits Quick() {
    TransferLimits limits;
    limits.connectTimeoutSeconds = 5;
    limits.idleTimeoutSeconds = 2;
    limits.deadlineSeconds = 4;
    return limits;
  }
};

struct JobRun {
  JobReport report;
  test::CsvRows csv;
  bool cp932Whole = false;  // a Shift-JIS reader sees the same rows and fields
  std::string bytes;        // the output as written
  double seconds = 0;
};

// Prefectures 13, 27 and 47: all listed in full by the sample register.
const std::vector<int> kPrefectures = {12, 26, 46};

JobRun RunJob(
    const FaultRegister& server, RegistryKind kind, const RunOptions& options,
    const std::vector<int>& prefectures = kPrefectures, JobFlags* sharedFlags = nullptr,
    const Pause& pause = [](std::chrono::milliseconds) {}) {
  const fs::path folder = test::MakeTempDir("qv-fault-run-");
  TransportSettings settings;
  settings.origin = options.origin.value_or(server.Origin());
  settings.caFile = options.trustServer ? server.CaFile() : "";
  settings.limits = options.limits;
  std::unique_ptr<HttpTransport> http = MakeHttpsTransport(settings);

  JobSetup setup;
  setup.criteria.kind = kind;
  setup.criteria.prefectures = prefectures;
  setup.outputPath = folder / "out.csv";
  setup.pageFile = options.pageFile.value_or(folder / "tmp.dat");
  setup.origin = settings.origin;
  setup.retries = options.retries;
  if (!options.resumeFrom.empty()) {
    std::ofstream(setup.outputPath, std::ios::binary) << options.resumeFrom;
    std::string error;
    setup.resume = ReadResumePoint(options.resumeFrom, kind, "out.csv", error);
    EXPECT_TRUE(setup.resume) << error;
  }

  ReportKeeper observer;
  JobFlags localFlags;
  const auto start = Clock::now();
  RunRetrievalJob(setup, *http, observer, sharedFlags ? *sharedFlags : localFlags, pause);
  JobRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.report = observer.Report();
  run.bytes = test::ReadBytes(setup.outputPath);
  const std::string& bytes = run.bytes;
  run.csv = test::ParseCsv(bytes);
  const test::CsvRows asCp932 = test::ParseCsv(bytes, test::CsvReader::Cp932);
  run.cp932Whole = asCp932.whole && asCp932.rows == run.csv.rows;
  // Each server has a port of its own: compare page addresses by their path.
  for (std::size_t i = 1; i < run.csv.rows.size(); ++i) {
    std::string& pageUrl = run.csv.rows[i].back();
    if (pageUrl.starts_with(settings.origin)) pageUrl.erase(0, settings.origin.size());
  }
  EXPECT_FALSE(fs::exists(setup.pageFile)) << "the page file is left behind";
  fs::remove_all(folder);
  return run;
}

// The identifier column is the first; the registration number the second.
const std::string& IdOf(const std::vector<std::string>& row) {
  return row.at(0);
}

// A clean run of each kind, once.
const test::CsvRows& Baseline(RegistryKind kind) {
  static std::map<RegistryKind, test::CsvRows> baselines;
  auto it = baselines.find(kind);
  if (it == baselines.end()) {
    FaultRegister clean("[]");
    JobRun run = RunJob(clean, kind, {});
    EXPECT_TRUE(run.csv.whole);
    EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
    it = baselines.emplace(kind, run.csv).first;
  }
  return it->second;
}

// The businesses of each prefecture in the clean run, by identifier.
std::set<std::string> IdsOfPrefecture(RegistryKind kind, const std::string& code) {
  static const std::map<std::pair<RegistryKind, std::string>, std::set<std::string>> kIds = {
      {{RegistryKind::MS, "13"}, {"2004117", "2004125", "2004133", "2004141", "2004159"}},
      {{RegistryKind::MS, "27"}, {"2005108", "2005116", "2005124"}},
      {{RegistryKind::MS, "47"}, {"2047106", "2047114"}},
      {{RegistryKind::CT, "13"}, {"030000412", "030001087", "030002236", "030003019", "030003544"}},
      {{RegistryKind::CT, "27"}, {"030000733", "030001650", "030004102"}},
      {{RegistryKind::CT, "47"}, {"030001233", "030004455"}},
  };
  return kIds.at({kind, code});
}

// `expected` starts the first failure's note; empty: no transfer failed.
void ExpectFirstFailure(const JobReport& report, const std::string& expected) {
  if (expected.empty()) {
    EXPECT_EQ(report.firstFailure, "");
  } else {
    EXPECT_EQ(report.firstFailure.rfind(expected, 0), 0u) << report.firstFailure;
  }
}

std::string KindCode(RegistryKind kind) {
  return kind == RegistryKind::MS ? "MS" : "CT";
}

// One line of the fault table the closing note quotes.
void PrintRow(const std::string& fault, RegistryKind kind, const JobRun& run) {
  const char* outcome = run.report.outcome == JobOutcome::SiteFailure      ? "site failure"
                        : run.report.outcome == JobOutcome::RecordsWritten ? "rows written"
                                                                           : "nothing found";
  std::printf(
      "FAULT | %s | %s | %s | failed pages %d | offices not listed %d | bytes replaced %d | rows "
      "%zu of %zu | %.2f s | %s\n",
      fault.c_str(), KindCode(kind).c_str(), outcome,
      run.report.losses.Count(LossKind::PagesFailed),
      run.report.losses.Count(LossKind::OfficesNotListed),
      run.report.losses.Count(LossKind::BytesReplaced),
      run.csv.rows.empty() ? 0 : run.csv.rows.size() - 1, Baseline(kind).rows.size() - 1,
      run.seconds, run.report.firstFailure.substr(0, 90).c_str());
}

// Checks that every row of another business is the clean run's row, and
// returns the positions of the rows of business `target`.
std::vector<std::size_t> RowsOfOneBusiness(const JobRun& run, const test::CsvRows& clean,
                                           const std::string& target) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < clean.rows.size() && i < run.csv.rows.size(); ++i) {
    if (IdOf(clean.rows[i]) == target) {
      rows.push_back(i);
    } else {
      EXPECT_EQ(run.csv.rows[i], clean.rows[i]);
    }
  }
  return rows;
}

// How often the register was asked for a path and query holding `text`.
int RequestsFor(const FaultRegister& server, const std::string& text) {
  const std::string log = server.Server().RequestLog();
  int count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++count;
  }
  return count;
}

struct DetailFault {
  std::string name;
  std::string fault;
  bool singleRowTarget;  // slow faults hit a business with one row only
  const char* firstFailure;
};

// A detail page that fails: the rows of that business are written with the
// fields they have and counted; every other row is the clean run's.
TEST(EngineFaults, DetailPageFailuresAreCountedAndOtherRowsStayExact) {
  const std::vector<DetailFault> faults = {
      {"detail 404", "status:404", false, "HTTP status 404"},
      {"detail 500", "status:500", false, "HTTP status 500"},
      {"detail 503", "status:503", false, "HTTP status 503"},
      {"detail redirect loop", "redirect-loop", false, "too many redirects"},
      {"detail NUL bytes", "nul", false, "damaged page"},
      {"detail reset mid-body", "reset", false, "connection lost"},
      {"detail empty body", "empty", false, "connection lost"},
      {"detail stall after headers", "stall", true, "timed out"},
      {"detail one byte a second", "trickle", true, "timed out"},
      {"detail 50 MB body", "big", true, "page too large"},
      // Answers with nothing of the page asked for.
      {"detail maintenance notice", "maintenance", false, "damaged page"},
      {"detail failure page", "failure", false, "damaged page"},
      {"detail in UTF-8", "utf8", false, "damaged page"},
      {"detail empty html", "empty-html", false, "damaged page"},
  };
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    const test::CsvRows& clean = Baseline(kind);
    for (const DetailFault& f : faults) {
      SCOPED_TRACE(f.name + " " + KindCode(kind));
      const std::string target = kind == RegistryKind::MS
                                     ? (f.singleRowTarget ? "2004125" : "2004117")
                                     : (f.singleRowTarget ? "030002236" : "030000412");
      const std::string summary =
          kind == RegistryKind::MS ? "msGaiyo.do?companySeq=" : "ctGaiyo.do?sv_licenseNo=";
      FaultRegister server(R"([{"match": ")" + summary + target + R"(", "fault": ")" + f.fault +
                           R"("}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow(f.name, kind, run);

      ASSERT_TRUE(run.csv.whole);
      ASSERT_EQ(run.csv.rows.size(), clean.rows.size());
      EXPECT_NE(run.report.outcome, JobOutcome::SiteFailure);
      ExpectFirstFailure(run.report, f.firstFailure);
      const std::vector<std::size_t> targetRows = RowsOfOneBusiness(run, clean, target);
      for (std::size_t i : targetRows) {
        EXPECT_EQ(IdOf(run.csv.rows[i]), target);
        EXPECT_EQ(run.csv.rows[i][1], "") << "registration number of a page that failed";
        EXPECT_EQ(run.csv.rows[i].back(), clean.rows[i].back());
      }
      EXPECT_FALSE(targetRows.empty());
      // The page that failed was asked for once, whichever row of its
      // business came first.
      EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 1);
      if (f.fault != "redirect-loop") {
        EXPECT_EQ(RequestsFor(server, summary + target), 1) << server.Server().RequestLog();
      }
    }
  }
}

// Damaged but complete pages: the job reads what it can and ends normally.
TEST(EngineFaults, DamagedDetailPagesEndNormallyWithWholeRows) {
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"detail 1 MB line", "long-line"},
  };
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    const test::CsvRows& clean = Baseline(kind);
    const std::string target = kind == RegistryKind::MS ? "2004117" : "030000412";
    for (const auto& [name, fault] : faults) {
      SCOPED_TRACE(name + " " + KindCode(kind));
      FaultRegister server(R"([{"match": ")" + target + R"(", "fault": ")" + fault + R"("}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow(name, kind, run);

      ASSERT_TRUE(run.csv.whole);
      ASSERT_EQ(run.csv.rows.size(), clean.rows.size());
      EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
      EXPECT_EQ(run.report.outcome, JobOutcome::RecordsWritten);
      for (std::size_t i = 0; i < clean.rows.size(); ++i) {
        EXPECT_EQ(run.csv.rows[i].size(), clean.rows[i].size());
        if (IdOf(clean.rows[i]) != target || fault == "long-line") {
          EXPECT_EQ(run.csv.rows[i], clean.rows[i]);
        }
      }
    }
  }
}

// Bytes that are no Shift-JIS: where they hide a heading or a row the page is
// a failed one, counted once; inside a value they reach the file as "?", so
// that no Shift-JIS reader joins them with the quote after them.
TEST(EngineFaults, BrokenShiftJisFailsThePagesItHidesAndIsReplacedInValues) {
  struct Case {
    std::string name, fault;
    bool summaryOnly;     // the fault hits the summary page alone
    int failedPages;      // for the business hit
    bool valuesReplaced;  // its rows' page values end in "?"
  };
  const std::vector<Case> cases = {
      {"detail invalid Shift-JIS", "bad-sjis", false, 2, false},
      {"detail lone lead byte before tags", "sjis-before-tag", false, 2, false},
      {"detail lone lead byte before quotes", "sjis-before-quote", true, 0, true},
  };
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    const test::CsvRows& clean = Baseline(kind);
    const std::string target = kind == RegistryKind::MS ? "2004117" : "030000412";
    const std::string summary =
        kind == RegistryKind::MS ? "msGaiyo.do?companySeq=" : "ctGaiyo.do?sv_licenseNo=";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + KindCode(kind));
      FaultRegister server(R"([{"match": ")" + (c.summaryOnly ? summary : "") + target +
                           R"(", "fault": ")" + c.fault + R"("}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow(c.name, kind, run);

      ASSERT_TRUE(run.csv.whole);
      ASSERT_TRUE(run.cp932Whole) << "a Shift-JIS reader sees the same fields";
      ASSERT_EQ(run.csv.rows.size(), clean.rows.size());
      EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), c.failedPages);
      ExpectFirstFailure(run.report, c.failedPages > 0 ? "damaged page (" : "");
      long questionMarksAdded = 0;
      for (std::size_t i : RowsOfOneBusiness(run, clean, target)) {
        EXPECT_EQ(run.csv.rows[i][1], c.valuesReplaced ? clean.rows[i][1] + "?" : "");
        for (std::size_t column = 0; column < clean.rows[i].size(); ++column) {
          questionMarksAdded +=
              std::count(run.csv.rows[i][column].begin(), run.csv.rows[i][column].end(), '?') -
              std::count(clean.rows[i][column].begin(), clean.rows[i][column].end(), '?');
        }
      }
      EXPECT_EQ(run.report.losses.Count(LossKind::BytesReplaced), questionMarksAdded);
      EXPECT_EQ(questionMarksAdded > 0, c.valuesReplaced);
      EXPECT_EQ(RequestsFor(server, summary + target), 1);
    }
  }
}

// An office the office page does not list: its row is counted, it holds no
// other office's contacts, and every other row is the clean run's.
TEST(EngineFaults, AnOfficeMissingFromItsOfficePageIsCounted) {
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    SCOPED_TRACE(KindCode(kind));
    const test::CsvRows& clean = Baseline(kind);
    // Businesses of 大阪府 with a branch named 京都支店 and 神戸支店.
    const std::string target = kind == RegistryKind::MS ? "2005108" : "030000733";
    const std::string officePage =
        kind == RegistryKind::MS ? "msJimusyo.do?companySeq=" : "ctJimusyo.do?sv_licenseNo=";
    FaultRegister server(R"([{"match": ")" + officePage + target +
                         R"(", "fault": "office-renamed"}])");
    const JobRun run = RunJob(server, kind, {});
    PrintRow("office missing from its office page", kind, run);

    ASSERT_TRUE(run.csv.whole);
    ASSERT_EQ(run.csv.rows.size(), clean.rows.size());
    EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
    EXPECT_TRUE(run.report.Incomplete());
    const std::size_t officeColumn = kind == RegistryKind::MS ? 9 : 10;
    std::vector<UnlistedOffice> expected;
    for (std::size_t i = 1; i < clean.rows.size(); ++i) {
      const std::vector<std::string>& row = clean.rows[i];
      if (IdOf(row) != target || row[officeColumn] == Cp932("本店")) {
        EXPECT_EQ(run.csv.rows[i], row);
        continue;
      }
      // The trade name stands four columns before the office name in both kinds.
      expected.push_back({target, row[officeColumn - 4], row[officeColumn]});
      // Postal code, address and telephone follow the office name.
      std::vector<std::string> without = row;
      for (std::size_t column : {officeColumn + 1, officeColumn + 2, officeColumn + 3}) {
        without[column].clear();
      }
      EXPECT_EQ(run.csv.rows[i], without);
    }
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(run.report.unlistedOffices, expected);
  }
}

// A search that fails is a site failure with its cause; nothing of that
// prefecture is written, and the rows written before it are the clean run's.
TEST(EngineFaults, SearchFailuresAreSiteFailuresWithTheirCause) {
  const std::vector<std::tuple<std::string, std::string, std::string, const char*>> faults = {
      {"search 404", "13", "status:404", "HTTP status 404"},
      {"search 500", "13", "status:500", "HTTP status 500"},
      {"search 503", "13", "status:503", "HTTP status 503"},
      {"search redirect loop", "13", "redirect-loop", "too many redirects"},
      {"search NUL bytes", "13", "nul", "damaged page"},
      {"search reset mid-body", "13", "reset", "connection lost"},
      {"search empty body", "13", "empty", "connection lost"},
      {"search stall after headers", "13", "stall", "timed out"},
      {"search lone lead byte before tags", "13", "sjis-before-tag", "damaged page (search "},
      {"search maintenance notice", "13", "maintenance", "damaged page (search "},
      {"search page in UTF-8", "27", "utf8", "damaged page (search "},
      {"search empty html", "47", "empty-html", "damaged page (search "},
      {"failure page, first prefecture", "13", "failure", ""},
      {"failure page, middle prefecture", "27", "failure", ""},
      {"failure page, last prefecture", "47", "failure", ""},
  };
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    const test::CsvRows& clean = Baseline(kind);
    for (const auto& [name, prefecture, fault, firstFailure] : faults) {
      SCOPED_TRACE(name + " " + KindCode(kind));
      FaultRegister server(R"([{"match": ")" + prefecture + R"(", "fault": ")" + fault + R"("}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow(name, kind, run);

      ASSERT_TRUE(run.csv.whole);
      EXPECT_EQ(run.report.outcome, JobOutcome::SiteFailure);
      ExpectFirstFailure(run.report, firstFailure);
      const std::set<std::string> failed = IdsOfPrefecture(kind, prefecture);
      std::set<std::string> before;
      for (const char* code : {"13", "27", "47"}) {
        if (code == prefecture) break;
        before.merge(IdsOfPrefecture(kind, code));
      }
      // The written rows are clean rows, none of the failed prefecture, and
      // every row of the prefectures searched before it is there.
      std::size_t beforeRows = 0;
      for (const auto& row : clean.rows) beforeRows += before.contains(IdOf(row)) ? 1 : 0;
      std::size_t writtenBefore = 0;
      for (std::size_t i = 1; i < run.csv.rows.size(); ++i) {
        const auto& row = run.csv.rows[i];
        EXPECT_FALSE(failed.contains(IdOf(row)));
        EXPECT_NE(std::find(clean.rows.begin(), clean.rows.end(), row), clean.rows.end());
        writtenBefore += before.contains(IdOf(row)) ? 1 : 0;
      }
      EXPECT_EQ(writtenBefore, beforeRows);
    }
  }
}

// A result page that ends in the middle of a row: the rows before the cut
// are read, and the prefecture is counted as not listed in full.
TEST(EngineFaults, SearchPagesCutOrPaddedKeepWholeRows) {
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    const test::CsvRows& clean = Baseline(kind);
    {
      // The page lists fewer rows than it announces, so the prefecture is
      // searched in ranges; their pages, cut in half, lose the count line and
      // are no answer: the register failed the search.
      SCOPED_TRACE("search page cut in a row " + KindCode(kind));
      FaultRegister server(R"([{"match": "13", "fault": "cut-row"}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow("search page cut mid-row", kind, run);
      ASSERT_TRUE(run.csv.whole);
      EXPECT_EQ(run.report.outcome, JobOutcome::SiteFailure);
      EXPECT_EQ(run.report.losses.Find(LossKind::PrefectureFailed)->prefectures,
                std::vector<int>{12});
      EXPECT_NE(run.report.firstFailure.find("not a result page"), std::string::npos);
      EXPECT_LT(run.csv.rows.size(), clean.rows.size());
      for (const auto& row : run.csv.rows) {
        EXPECT_NE(std::find(clean.rows.begin(), clean.rows.end(), row), clean.rows.end());
      }
    }
    {
      SCOPED_TRACE("search page with a 1 MB line " + KindCode(kind));
      FaultRegister server(R"([{"match": "13", "fault": "long-line"}])");
      const JobRun run = RunJob(server, kind, {});
      PrintRow("search page 1 MB line", kind, run);
      EXPECT_EQ(run.csv.rows, clean.rows);
    }
  }
}

// A count that is no count of rows: the range searches end after a few, every
// row the register lists is read, and the rest of the count is told.
TEST(EngineFaults, ACountThatNeverAddsUpCostsAFewSearches) {
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    SCOPED_TRACE(KindCode(kind));
    FaultRegister server(R"([{"match": "13", "fault": "count:999,999,999"}])");
    const JobRun run = RunJob(server, kind, {});
    PrintRow("count of 999,999,999", kind, run);

    EXPECT_EQ(run.csv.rows, Baseline(kind).rows);
    const int searches = RequestsFor(server, "POST /TAKKEN/");
    std::printf("FAULT | count of 999,999,999 | %s | searches %d\n", KindCode(kind).c_str(),
                searches);
    EXPECT_LE(searches, 2 + 48) << "the prefectures' searches and at most one budget";
    // All but the few rows 東京都 has.
    EXPECT_GT(run.report.losses.Count(LossKind::RowsNotListed), 999'999'900);
    EXPECT_EQ(run.report.losses.Find(LossKind::RowsNotListed)->prefectures, std::vector<int>{12});
  }
}

TEST(EngineFaults, UnreachableOrUntrustedRegisterIsASiteFailureWithItsCause) {
  FaultRegister server("[]");
  const std::string wrongHost = "https://localhost:" + std::to_string(server.Server().Port());
  struct Case {
    std::string name;
    RunOptions options;
    const char* firstFailure;
  };
  RunOptions refused;
  {
    // A port that was free a moment ago: nobody listens there.
    FaultRegister gone("[]");
    refused.origin = gone.Origin();
  }
  RunOptions unknownCa;
  unknownCa.trustServer = false;
  RunOptions otherName;
  otherName.origin = wrongHost;
  const std::vector<Case> cases = {
      {"connection refused", refused, "connection refused"},
      {"TLS: unknown CA", unknownCa, "TLS verification failed"},
      {"TLS: wrong host name", otherName, "TLS verification failed"},
  };
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + KindCode(kind));
      const JobRun run = RunJob(server, kind, c.options);
      PrintRow(c.name, kind, run);
      EXPECT_EQ(run.report.outcome, JobOutcome::SiteFailure);
      EXPECT_EQ(run.csv.rows.size(), 1u) << "the header only";
      ExpectFirstFailure(run.report, c.firstFailure);
    }
  }
}

// The register dies while detail pages are read: every connection cut, or
// accepted and never answered. The job ends after one page of the next
// business, not after every page's retries; the rows before stay whole and
// nothing is counted as a failed page. Resumed once the register answers
// again, the run gives the clean file.
TEST(EngineFaults, ARegisterThatDiesWhileDetailPagesAreReadEndsTheJob) {
  const test::CsvRows& clean = Baseline(RegistryKind::MS);
  // 東京都 lists 2004125, 2004117 (three rows), 2004141 (two), 2004133, ...
  for (const std::string fault : {"reset", "stall"}) {
    SCOPED_TRACE(fault);
    FaultRegister server(R"([{"match": "companySeq=2004141", "fault": ")" + fault +
                         R"(", "times": 3}, {"match": "companySeq=2004133", "fault": ")" + fault +
                         R"(", "times": 1}])");
    RunOptions options;
    options.retries = 1;
    const JobRun run = RunJob(server, RegistryKind::MS, options);
    PrintRow("register dies at a detail page (" + fault + ")", RegistryKind::MS, run);

    EXPECT_EQ(run.report.outcome, JobOutcome::SiteFailure);
    ASSERT_TRUE(run.csv.whole);
    EXPECT_EQ(run.csv.rows, std::vector(clean.rows.begin(), clean.rows.begin() + 5))
        << "the header and the rows before 2004141";
    // The summary page tried twice, the office page and the next business's
    // summary page once each.
    EXPECT_EQ(RequestsFor(server, "companySeq=2004141"), 3);
    EXPECT_EQ(RequestsFor(server, "companySeq=2004133"), 1);
    EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
    ASSERT_NE(run.report.losses.Find(LossKind::NotReadAfterFailure), nullptr);
    EXPECT_EQ(run.report.losses.Find(LossKind::NotReadAfterFailure)->prefectures, kPrefectures);

    options.resumeFrom = run.bytes;
    const JobRun resumed = RunJob(server, RegistryKind::MS, options);
    EXPECT_EQ(resumed.report.outcome, JobOutcome::RecordsWritten);
    EXPECT_EQ(resumed.csv.rows, clean.rows);
    EXPECT_TRUE(resumed.report.losses.Empty());
  }
}

TEST(EngineFaults, TransientFailuresAreRetriedToACleanResult) {
  for (RegistryKind kind : {RegistryKind::MS, RegistryKind::CT}) {
    SCOPED_TRACE(KindCode(kind));
    const std::string target = kind == RegistryKind::MS ? "2004117" : "030000412";
    FaultRegister server(R"([{"match": "13", "fault": "status:503", "times": 1},
                            {"match": ")" +
                         target + R"(", "fault": "reset", "times": 2}])");
    RunOptions options;
    options.retries = 2;
    const JobRun run = RunJob(server, kind, options);
    PrintRow("503 on a search, resets on a detail page, 2 retries", kind, run);
    EXPECT_EQ(run.csv.rows, Baseline(kind).rows);
    EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
    EXPECT_EQ(run.report.outcome, JobOutcome::RecordsWritten);
    EXPECT_EQ(run.report.firstFailure, "");
  }
}

TEST(EngineFaults, PageFileThatCannotBeCreatedEndsTheJobNamingIt) {
  FaultRegister server("[]");
  const fs::path missing = fs::path(testing::TempDir()) / "qv-no-such-folder" / "tmp.dat";
  RunOptions options;
  options.pageFile = missing;
  const JobRun run = RunJob(server, RegistryKind::MS, options);
  EXPECT_EQ(run.report.errorKind, JobError::PageFile);
  EXPECT_NE(run.report.error.find(missing.string()), std::string::npos) << run.report.error;
  EXPECT_NE(run.report.outcome, JobOutcome::SiteFailure);
  EXPECT_EQ(run.csv.rows.size(), 1u);
  EXPECT_TRUE(server.Server().Requests().empty());
}

// A stop request while the register stalls or trickles ends the job at once
// (the printed time is the figure the closing note quotes).
TEST(EngineFaults, AStopEndsTheJobWhileTheRegisterStallsOrTrickles) {
  for (const char* fault : {"stall", "trickle"}) {
    SCOPED_TRACE(fault);
    FaultRegister server(R"([{"match": "2004125", "fault": ")" + std::string(fault) + R"("}])");
    RunOptions patient;
    patient.limits = TransferLimits{};  // the shipped limits: 30 s idle, 120 s overall
    JobFlags flags;
    Clock::time_point stopAt;
    std::thread stopper([&] {
      // The stalled page is the second business's summary: wait until it was asked for.
      for (int i = 0; i < 200 && server.Server().RequestLog().find("2004125") == std::string::npos;
           ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      stopAt = Clock::now();
      flags.stopRequested = true;
    });
    const JobRun run = RunJob(server, RegistryKind::MS, patient, {12}, &flags, SleepPause);
    stopper.join();
    const auto end = Clock::now();
    std::printf("STOP | %s | stop to end of job %.3f s\n", fault,
                std::chrono::duration<double>(end - stopAt).count());
    EXPECT_TRUE(run.report.stopped);
    ASSERT_TRUE(run.csv.whole);
    // The first business's rows are whole; the stalled one is not written.
    for (std::size_t i = 1; i < run.csv.rows.size(); ++i) {
      EXPECT_EQ(IdOf(run.csv.rows[i]), "2004117");
    }
    EXPECT_EQ(run.report.losses.Count(LossKind::PagesFailed), 0);
  }
}

}  // namespace
}  // namespace qv
