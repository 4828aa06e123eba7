// The workbook as a file on this system: made in a folder with a Japanese
// name, the scratch file gone afterwards, a folder that cannot take it told
// with the output's name. Its cells are read back against the CSV by
// tests/cli/workbook_test.sh.
#include "job/workbook_file.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

CompanyRecord Row(const std::string& id, const std::string& office) {
  CompanyRecord record(16);
  record[0] = id;
  record[4] = Cp932("令和元年５月１日");
  record[9] = Cp932(office);
  record[11] = Cp932("東京都千代田区");
  record[13] = Cp932("40,000,000円");
  return record;
}

// A CSV file of two rows of one business, as a run writes it.
std::filesystem::path TwoRows(const std::filesystem::path& dir) {
  std::string bytes = CsvHeader(RegistryKind::MS) + "\r\n";
  for (const CompanyRecord& row : {Row("2004117", "本店"), Row("2004117", "横浜支店")})
    bytes += FormatCsvLine(row) + "\r\n";
  const std::filesystem::path path = dir / "rows.csv";
  EXPECT_TRUE(ReplaceFileContents(path, bytes));
  return path;
}

TEST(Workbook, MadeInAFolderWithAJapaneseNameWithItsSheetsAndChart) {
  const auto dir = test::MakeTempDir("workbook");
  const std::filesystem::path scratch = dir / Utf8Path("作業");
  std::filesystem::create_directory(scratch);
  const std::filesystem::path rows = TwoRows(dir);
  const std::filesystem::path path = dir / "out.xlsx";
  std::error_code code;
  RecordFile file = RecordFile::Create(path, code);
  ASSERT_TRUE(file.IsOpen()) << code.message();
  ASSERT_TRUE(file.Append("rows that the workbook replaces", code));
  const std::vector<PrefectureLine> lines =
      WriteWorkbook(file, rows, {12}, {{12, 3}}, nullptr, scratch, path);
  ASSERT_EQ(lines.size(), 1u);  // both rows placed in 東京都, whose line it is
  EXPECT_EQ(lines[0].position, 12);
  EXPECT_EQ(lines[0].businesses, 1);
  EXPECT_EQ(lines[0].officeRows, 2);
  EXPECT_EQ(lines[0].notRetrieved, 3);
  ASSERT_TRUE(file.Close(code)) << code.message();
  const std::string bytes = ReadWholeFile(path).bytes;

  // A zip archive holding the parts of the workbook named here.
  EXPECT_EQ(bytes.rfind("PK\x03\x04", 0), 0u);
  for (const char* part :
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/charts/chart1.xml"}) {
    EXPECT_NE(bytes.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
  std::filesystem::remove_all(dir);
}

// What a cell cannot show as the CSV row holds it is noted for the row's
// prefecture, and the workbook is made all the same: a value over a cell's
// 32,767 characters (its text is read back by tests/cli/workbook_test.sh) and
// a byte pair CP932 assigns no character. Values at the limit are no loss.
TEST(Workbook, ValuesACellCannotHoldAreNotedAndTheWorkbookIsMade) {
  const auto dir = test::MakeTempDir("workbook");
  CompanyRecord tooLong = Row("1", "本店");
  for (int i = 0; i < 40000; ++i) tooLong[6] += Cp932("長");
  CompanyRecord atTheLimit = Row("2", "本店");
  atTheLimit[6] = std::string(32767, 'a');
  CompanyRecord unassigned = Row("3", "本店");
  unassigned[7] = "\x85\x40\x85\x40" + Cp932("太郎");
  unassigned[11] = Cp932("大阪府大阪市");
  std::string bytes = CsvHeader(RegistryKind::MS) + "\r\n";
  for (const CompanyRecord& row : {tooLong, atTheLimit, unassigned})
    bytes += FormatCsvLine(row) + "\r\n";
  ASSERT_TRUE(ReplaceFileContents(dir / "rows.csv", bytes));

  JobLosses losses;
  std::error_code code;
  RecordFile file = RecordFile::Create(dir / "out.xlsx", code);
  ASSERT_TRUE(file.IsOpen()) << code.message();
  WriteWorkbook(file, dir / "rows.csv", {12, 26}, {}, nullptr, dir, dir / "out.xlsx", &losses);
  ASSERT_EQ(losses.All().size(), 2u);
  EXPECT_EQ(losses.All()[0].kind, LossKind::CellsCut);
  EXPECT_EQ(losses.All()[0].count, 1);
  EXPECT_EQ(losses.All()[0].prefectures, std::vector<int>{12});
  EXPECT_EQ(losses.All()[1].kind, LossKind::CharactersNotShown);
  EXPECT_EQ(losses.All()[1].count, 2);
  EXPECT_EQ(losses.All()[1].prefectures, std::vector<int>{26});
  file = RecordFile();
  EXPECT_EQ(ReadWholeFile(dir / "out.xlsx").bytes.rfind("PK\x03\x04", 0), 0u);
  std::filesystem::remove_all(dir);
}

TEST(Workbook, AFolderThatCannotTakeItIsToldWithTheOutputsName) {
  const auto dir = test::MakeTempDir("workbook");
  const std::filesystem::path rows = TwoRows(dir);
  std::error_code code;
  RecordFile file = RecordFile::Create(dir / "out.xlsx", code);
  ASSERT_TRUE(file.IsOpen()) << code.message();
  try {
    WriteWorkbook(file, rows, {}, {}, nullptr, dir / "missing", dir / "out.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const OutputWriteError& error) {
    EXPECT_NE(std::string(error.what()).find("out.xlsx"), std::string::npos) << error.what();
  }
  file = RecordFile();  // its hold ends before its folder goes
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
