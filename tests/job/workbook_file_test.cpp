// The workbook as a file on this system: made in a folder with a Japanese
// name, the scratch file gone afterwards, a folder that cannot take it told
// with the output's name. Its cells are read back against the CSV by
// tests/cli/workbook_test.sh.
#include "job/workbook_file.h"

#include <gtest/gtest.h>

#include "platform/cp932.h"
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

RunFile TwoRows() {
  std::string bytes = CsvHeader(RegistryKind::MS) + "\r\n";
  for (const CompanyRecord& row : {Row("2004117", "本店"), Row("2004117", "横浜支店")})
    bytes += FormatCsvLine(row) + "\r\n";
  std::optional<RunFile> file = ParseRunFile(bytes);
  EXPECT_TRUE(file);
  return file.value_or(RunFile{});
}

TEST(Workbook, MadeInAFolderWithAJapaneseNameWithItsSheetsAndChart) {
  const auto dir = test::MakeTempDir("workbook");
  const std::filesystem::path scratch = dir / Utf8Path("作業");
  std::filesystem::create_directory(scratch);
  const RunFile rows = TwoRows();
  const std::string bytes = MakeWorkbook(rows, SummarizeByPrefecture({12}, rows, {}, nullptr),
                                         nullptr, scratch, dir / "out.xlsx");

  // A zip archive holding the parts of the workbook named here.
  EXPECT_EQ(bytes.rfind("PK\x03\x04", 0), 0u);
  for (const char* part :
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/charts/chart1.xml"}) {
    EXPECT_NE(bytes.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
  std::filesystem::remove_all(dir);
}

TEST(Workbook, AFolderThatCannotTakeItIsToldWithTheOutputsName) {
  const auto dir = test::MakeTempDir("workbook");
  const RunFile rows = TwoRows();
  try {
    MakeWorkbook(rows, {}, nullptr, dir / "missing", dir / "out.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const OutputWriteError& error) {
    EXPECT_NE(std::string(error.what()).find("out.xlsx"), std::string::npos) << error.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
