// Going on with the file an interrupted run left.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "job/output_file.h"
#include "job/resume_file.h"
#include "job/retrieval_job.h"
#include "platform/cp932.h"
#include "quiet_observer.h"
#include "register/detail_pages.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"
#include "support/server_process.h"

namespace qv {
namespace {

// Reads in binary mode so the CR LF line ends stay in the bytes, and sizes compare exactly with
// what the writer produced.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is flushed and closed at the end of the statement, so the whole file is on
// disk before the next line reads it.
void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a full-width MS row in the writer's own format. The trade name holds a quote and a comma,
// so a reader that split on commas or ignored doubled quotes would miscount the fields.
std::string Row(const std::string& id, const std::string& office) {
  CompanyRecord record(kCondominiumFieldCount);
  record[ms_field::kCompanyId] = id;
  record[ms_field::kOfficeName] = Cp932(office);
  record[ms_field::kTradeName] = "say \"hi\", twice";
  return FormatCsvLine(record) + "\r\n";
}

// Each test gets its own temporary folder, which TearDown removes with everything the test left in
// it.
class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("resume"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// Anything the writer produces reads back as the same fields, including empty ones, commas and
// doubled quotes inside a field.
TEST(ParseCsvLine, ReadsWhatTheWriterWrites) {
  CompanyRecord record = {"a", "", "say \"hi\"", ",", "\"\""};
  EXPECT_EQ(ParseCsvLine(FormatCsvLine(record)), record);
  // Each of these strays from the writer's shape: an empty line, an unquoted field, a field left
  // open, a separator other than a comma, a trailing comma, or text after the last quote. All of
  // them must be refused rather than read loosely.
  for (const char* other : {"", "a", "\"a\",b", "\"a\"\"", "\"a\";\"b\"", "\"a\",", "\"a\" "}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ParseCsvLine(other).has_value());
  }
}

// Three whole rows follow the header, then the first 20 bytes of a fourth. The cut row is not
// counted, and wholeBytes stops at the end of the last CR LF. Rows with the same identifier and
// office are counted together, not merged, so 1/本店 has the count 2.
TEST_F(ResumeTest, KeepsTheWholeRowsAndDropsACutLastOne) {
  const std::string header = CsvHeader(RegistryKind::MS) + "\r\n";
  const std::string whole = header + Row("1", "本店") + Row("1", "支店") + Row("1", "本店");
  WriteAll(dir_ / "out.csv.part", whole + Row("2", "本店").substr(0, 20));

  std::string error;
  const auto point = ReadResumeFile(dir_ / "out.csv.part", RegistryKind::MS, error);

  ASSERT_TRUE(point) << error;
  EXPECT_EQ(point->wholeBytes, whole.size());
  EXPECT_EQ(point->rows, 3);
  EXPECT_EQ(point->written, (WrittenRows{{{"1", Cp932("本店")}, 2}, {{"1", Cp932("支店")}, 1}}));
}

// An empty file, or one holding only part of the header, is not refused. It resumes from byte 0,
// so the run writes the header again.
TEST_F(ResumeTest, AFileKilledBeforeItsHeaderWasWholeStartsOver) {
  const std::string header = CsvHeader(RegistryKind::MS) + "\r\n";
  for (const std::string& bytes : {std::string(), header.substr(0, 7), header.substr(0, 12)}) {
    WriteAll(dir_ / "x.part", bytes);
    std::string error;
    const auto point = ReadResumeFile(dir_ / "x.part", RegistryKind::MS, error);
    ASSERT_TRUE(point) << error;
    EXPECT_EQ(point->wholeBytes, 0u);
    EXPECT_EQ(point->rows, 0);
  }
}

// Each refusal must give its reason in the error text. A row of the wrong shape is reported by its
// line number, which is 2 for the first row after the header.
TEST_F(ResumeTest, RefusesAFileOfTheOtherKindOrNotOurs) {
  struct Case {
    std::string what, bytes, says;
  };
  const std::string msHeader = CsvHeader(RegistryKind::MS) + "\r\n";
  const std::vector<Case> cases = {
      {"the other kind", CsvHeader(RegistryKind::CT) + "\r\n", "other kind"},
      {"no header", "hello\r\n", "not written by this program"},
      {"another header cut short", "\"x\",", "not written by this program"},
      {"a row of another shape", msHeader + "\"1\",\"2\"\r\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(dir_ / "x.part", c.bytes);
    std::string error;
    EXPECT_FALSE(ReadResumeFile(dir_ / "x.part", RegistryKind::MS, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// The resumed file equals the file of a run that was never interrupted, and
// only the rows missing from it are fetched.
TEST_F(ResumeTest, AResumedRunFetchesOnlyTheMissingRowsAndEndsLikeAWholeRun) {
  // Both runs share this origin and the fake pages registered under it, so the two files can only
  // differ in what was fetched.
  constexpr const char* kOrigin = "https://register.test";
  // One search page lists three rows: two offices of 0001 and one of 0002. Each business has a
  // summary page and an office page, and the office page lists both offices.
  auto arrange = [](test::FakeTransport& http) {
    for (const std::string id : {"0001", "0002"}) {
      http.SetPage(CondominiumSummaryUrl(kOrigin, id),
                   test::CondominiumSummaryPage("第" + id + "号", "株式会社", "カブシキガイシャ",
                                                "東京都港区１"));
      http.SetPage(
          CondominiumOfficeUrl(kOrigin, id),
          test::OfficePage({{"本店", "〒1<br />港区１", "03"}, {"支店", "〒2<br />北区", "06"}}));
    }
    http.AddSearchPage(
        test::ResultPage("3", {{"0001", "本店"}, {"0001", "支店"}, {"0002", "本店"}}));
  };
  // The wait function does nothing, so any delay the job asks for costs no time in the test.
  auto run = [&](test::FakeTransport& http, const std::filesystem::path& output,
                 std::optional<ResumePoint> resume) {
    JobSetup setup;
    setup.criteria.kind = RegistryKind::MS;
    setup.criteria.prefectures = {12};
    setup.outputPath = output;
    setup.pageFile = dir_ / "page.dat";
    setup.origin = kOrigin;
    setup.resume = std::move(resume);
    test::QuietObserver observer;
    JobFlags flags;
    RunRetrievalJob(setup, http, observer, flags, [](std::chrono::milliseconds) {});
    return observer.report;
  };

  test::FakeTransport wholeHttp;
  arrange(wholeHttp);
  run(wholeHttp, dir_ / "whole.csv", std::nullopt);
  const std::string whole = ReadAll(dir_ / "whole.csv");

  // The interrupted run wrote the header and the first row, and half the second.
  const std::size_t firstRowEnd = whole.find("\r\n", whole.find("\r\n") + 2) + 2;
  // Fifteen more bytes leave the second row cut part way, as a killed run would leave it.
  WriteAll(dir_ / "out.csv.part", whole.substr(0, firstRowEnd + 15));
  std::string error;
  auto point = ReadResumeFile(dir_ / "out.csv.part", RegistryKind::MS, error);
  ASSERT_TRUE(point) << error;

  test::FakeTransport http;
  arrange(http);
  const JobReport report = run(http, dir_ / "out.csv.part", std::move(point));

  // The cut row is dropped and written again, so the bytes match the uninterrupted run exactly.
  EXPECT_EQ(ReadAll(dir_ / "out.csv.part"), whole);
  // rowsWritten also counts the row already in the file: three, not two.
  EXPECT_EQ(report.rowsWritten, 3);
  EXPECT_EQ(report.outcome, JobOutcome::RecordsWritten);
  std::vector<std::string> gets;
  // Only GET requests are kept, which leaves out the search request. The test then checks the
  // order and count of the detail pages fetched.
  for (const auto& r : http.Requests()) {
    if (r.method == "GET") gets.push_back(r.target);
  }
  EXPECT_EQ(gets,
            (std::vector<std::string>{
                CondominiumSummaryUrl(kOrigin, "0001"), CondominiumOfficeUrl(kOrigin, "0001"),
                CondominiumSummaryUrl(kOrigin, "0002"), CondominiumOfficeUrl(kOrigin, "0002")}))
      << "the 支店 row of 0001 needs its pages; the 本店 row is not fetched again";
}

}  // namespace
}  // namespace qv
