#include "job/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/cp932.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FormatCsvLine, QuotesEveryFieldAndDoublesInnerQuotes) {
  struct Case {
    CompanyRecord record;
    std::string line;
  } cases[] = {
      {{"a", "", "c"}, R"("a","","c")"},
      {{"1,000万円"}, R"("1,000万円")"},
      {{R"(say "hi")", "x"}, R"("say ""hi""","x")"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCsvLine(c.record), c.line);
}

TEST(FormatCsvLine, LeavesCp932TrailBytesAlone) {
  // ソ and 表 end in 0x5C (a backslash byte): nothing but '"' may be touched.
  CompanyRecord record{Cp932("ソフト表")};
  EXPECT_EQ(FormatCsvLine(record), "\"" + Cp932("ソフト表") + "\"");
}

TEST(OutputFile, WritesHeaderAndRowsWithCrLfAndMarksRecords) {
  auto dir = test::MakeTempDir("output");
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  {
    OutputFile file(dir / "out.csv", outcome);
    ASSERT_TRUE(file.IsOpen());
    file.WriteLine(CsvHeader(RegistryKind::CT));
    EXPECT_EQ(outcome, JobOutcome::NoRecords);
    file.AppendCompanyRecord(CompanyRecord(15, "v"));
    EXPECT_EQ(outcome, JobOutcome::RecordsWritten);
    // Rows are flushed as they are written: readable before the file is closed.
    std::string soFar = ReadAll(dir / "out.csv");
    EXPECT_EQ(soFar.substr(soFar.size() - 6), ",\"v\"\r\n");
  }
  std::string bytes = ReadAll(dir / "out.csv");
  std::string header = CsvHeader(RegistryKind::CT);
  EXPECT_EQ(bytes.substr(0, header.size() + 2), header + "\r\n");
  EXPECT_EQ(Cp932ToUtf8(header).rfind(R"("会社ID","登録番号",)", 0), 0u);
  std::filesystem::remove_all(dir);
}

TEST(OutputFile, ReportsAPathThatCannotBeOpened) {
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  OutputFile file("/nonexistent-folder/out.csv", outcome);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_NE(file.OpenError().find("/nonexistent-folder/out.csv"), std::string::npos);
}

TEST(CsvHeader, HasTheColumnCountOfEachKind) {
  auto columns = [](RegistryKind kind) {
    std::string utf8 = Cp932ToUtf8(CsvHeader(kind));
    return std::count(utf8.begin(), utf8.end(), ',') + 1;
  };
  EXPECT_EQ(columns(RegistryKind::MS), 16);
  EXPECT_EQ(columns(RegistryKind::CT), 15);
}

}  // namespace
}  // namespace qv
