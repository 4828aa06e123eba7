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

// The characters a CP932 reader sees in a line: a lead byte always takes the
// next byte along, whatever it is.
std::vector<std::string> AsCp932ReaderSees(const std::string& line) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    const std::size_t length = lead && i + 1 < line.size() ? 2 : 1;
    chars.push_back(line.substr(i, length));
    i += length;
  }
  return chars;
}

// A byte no CP932 character holds becomes "?", so that no reader joins it with
// the quote or comma after it; valid text stays byte for byte.
TEST(FormatCsvLine, ReplacesBytesThatAreNoCp932Character) {
  const std::string tokyo = Cp932("東京都");
  struct Case {
    CompanyRecord record;
    std::string line;
    std::size_t replaced;
  } cases[] = {
      {{tokyo + "\x82", "x\x82"}, "\"" + tokyo + "?\",\"x?\"", 2},
      {{"\x81\"a", "\xA0\xFD"}, "\"?\"\"a\",\"??\"", 3},
      {{tokyo, Cp932("ｱｲ")}, "\"" + tokyo + "\",\"" + Cp932("ｱｲ") + "\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    std::size_t replaced = 0;
    const std::string line = FormatCsvLine(c.record, &replaced);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(replaced, c.replaced);
    // A CP932 reader sees every quote and comma that separates the fields.
    const std::vector<std::string> chars = AsCp932ReaderSees(line);
    EXPECT_EQ(std::count(chars.begin(), chars.end(), ","),
              static_cast<std::ptrdiff_t>(c.record.size() - 1));
    EXPECT_EQ(chars.back(), "\"");
  }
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
    EXPECT_EQ(file.RowsWithBytesReplaced(), 0);
    CompanyRecord broken(15, "v");
    broken[3] = "\x82";
    broken[9] = "\xFF\xFF";
    file.AppendCompanyRecord(broken);
    EXPECT_EQ(file.BytesReplaced(), 3u);
    EXPECT_EQ(file.RowsWithBytesReplaced(), 1);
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
