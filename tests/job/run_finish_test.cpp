// The end of a run: what changed, the workbook, the replacement of the output
// and what stays where when a step fails.
#include "job/run_finish.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "job/output_file.h"
#include "job/run_criteria.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "register/detail_pages.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A run's file of MS rows, one per (business, phone).
std::string RunBytes(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string bytes = CsvHeader(RegistryKind::MS) + "\r\n";
  for (const auto& [id, phone] : rows) {
    CompanyRecord row(kCondominiumFieldCount);
    row[ms_field::kCompanyId] = id;
    row[ms_field::kOfficeName] = Cp932("本店");
    row[ms_field::kAddress] = Cp932("東京都港区見本町１");
    row[ms_field::kPhone] = phone;
    row[ms_field::kPageUrl] = CondominiumSummaryUrl("https://one.example", id);
    bytes += FormatCsvLine(row) + "\r\n";
  }
  return bytes;
}

class FinishRunTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test::MakeTempDir("run-finish");
  RunEnd end;
  const std::string previousBytes = RunBytes({{"1", "03-1"}, {"2", "03-2"}});
  const std::string runBytes = RunBytes({{"1", "03-9"}, {"3", "03-3"}});
  RunFile previous = *ParseRunFile(previousBytes);

  ~FinishRunTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // A finished run for `name`, with the previous output in place.
  void Prepare(const std::string& name, OutputFormat format) {
    end.output = dir / name;
    end.part = PartFileOf(end.output);
    end.format = format;
    end.searched = {12};
    end.scratchFolder = dir;
    ASSERT_TRUE(ReplaceFileContents(end.output, previousBytes));
    ASSERT_TRUE(ReplaceFileContents(end.part, runBytes));
    ASSERT_TRUE(ReplaceFileContents(CriteriaFileOf(end.part), "criteria\n"));
  }
};

TEST_F(FinishRunTest, CsvComparedThenReplaced) {
  Prepare("out.csv", OutputFormat::Csv);
  end.previous = &previous;

  const FinishedRun done = FinishRun(end);

  EXPECT_EQ(done.fault, FinishFault::None) << done.error;
  ASSERT_TRUE(done.changes);
  EXPECT_EQ(done.changes->totals.newBusinesses, 1);
  EXPECT_EQ(done.changes->totals.goneBusinesses, 1);
  EXPECT_EQ(done.changes->totals.changedBusinesses, 1);
  EXPECT_EQ(done.changesFile, dir / "out.changes.csv");
  EXPECT_EQ(Read(done.changesFile), FormatChangesFile(*done.changes));
  EXPECT_EQ(Read(end.output), runBytes);
  EXPECT_FALSE(std::filesystem::exists(end.part));
  EXPECT_FALSE(std::filesystem::exists(CriteriaFileOf(end.part)));
}

// Without a previous file nothing is compared and no changes file appears.
TEST_F(FinishRunTest, NothingComparedWithoutAPreviousFile) {
  Prepare("out.csv", OutputFormat::Csv);
  const FinishedRun done = FinishRun(end);
  EXPECT_EQ(done.fault, FinishFault::None);
  EXPECT_FALSE(done.changes);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.changes.csv"));
  EXPECT_EQ(Read(end.output), runBytes);
}

// A run's file of the other kind is not compared; the output is still
// replaced, and the caller learns why.
TEST_F(FinishRunTest, RunFileOfTheOtherKindIsNotCompared) {
  Prepare("out.csv", OutputFormat::Csv);
  const RunFile other = *ParseRunFile(CsvHeader(RegistryKind::CT) + "\r\n");
  end.previous = &other;
  const FinishedRun done = FinishRun(end);
  EXPECT_EQ(done.fault, FinishFault::None);
  EXPECT_FALSE(done.changes);
  EXPECT_EQ(done.runFileKind, RegistryKind::MS);
  EXPECT_EQ(Read(end.output), runBytes);
}

TEST_F(FinishRunTest, WorkbookRowsKeptBesideItOrRemoved) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Prepare("out.xlsx", OutputFormat::Xlsx);
    end.previous = &previous;
    end.rowsKept = keep ? RowsBesideWorkbook(end.output) : std::filesystem::path();

    const FinishedRun done = FinishRun(end);

    EXPECT_EQ(done.fault, FinishFault::None) << done.error;
    EXPECT_EQ(Read(end.output).rfind("PK\x03\x04", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xlsx.new"));
    EXPECT_TRUE(done.workbookLines);
    EXPECT_TRUE(done.changes);
    EXPECT_FALSE(std::filesystem::exists(end.part));
    EXPECT_EQ(std::filesystem::exists(dir / "out.csv"), keep);
    if (keep) {
      EXPECT_EQ(Read(dir / "out.csv"), runBytes);
    }
  }
}

// A step that fails leaves the previous output as it was and the run's file
// where it is, so the next try compares with the same previous file.
// A value the workbook cannot show whole is reported with the finished run,
// for the front end to add to the job's losses; the run's rows keep it.
TEST_F(FinishRunTest, WorkbookShortfallsComeWithTheFinishedRun) {
  Prepare("out.xlsx", OutputFormat::Xlsx);
  CompanyRecord row(kCondominiumFieldCount);
  row[ms_field::kCompanyId] = "4";
  row[ms_field::kOfficeName] = Cp932("本店");
  row[ms_field::kAddress] = Cp932("東京都港区見本町１");
  row[ms_field::kPhone] = std::string(40000, '0');
  ASSERT_TRUE(ReplaceFileContents(end.part, runBytes + FormatCsvLine(row) + "\r\n"));
  end.rowsKept = dir / "out.csv";

  const FinishedRun done = FinishRun(end);

  ASSERT_EQ(done.fault, FinishFault::None) << done.error;
  EXPECT_EQ(done.notInWorkbook.Count(LossKind::CellsCut), 1);
  EXPECT_NE(Read(end.rowsKept).find(std::string(40000, '0')), std::string::npos);

  // Added to losses the job already had: counts summed, prefectures joined.
  JobLosses job;
  job.Note(LossKind::CellsCut, 26, 2);
  job.Add(done.notInWorkbook);
  ASSERT_NE(job.Find(LossKind::CellsCut), nullptr);
  EXPECT_EQ(job.Find(LossKind::CellsCut)->count, 3);
  EXPECT_EQ(job.Find(LossKind::CellsCut)->prefectures, (std::vector<int>{12, 26}));
}

TEST_F(FinishRunTest, AFailedStepKeepsThePreviousOutputAndTheRunsFile) {
  struct Case {
    const char* label;
    const char* output;
    OutputFormat format;
    const char* obstacle;  // a folder where the step writes
    FinishFault fault;
  };
  const Case cases[] = {
      {"changes file", "out.csv", OutputFormat::Csv, "out.changes.csv",
       FinishFault::ChangesNotWritten},
      {"workbook", "book.xlsx", OutputFormat::Xlsx, "book.xlsx.new",
       FinishFault::WorkbookNotWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(c.output, c.format);
    end.previous = &previous;
    std::filesystem::create_directories(dir / c.obstacle / "inside");

    const FinishedRun done = FinishRun(end);

    EXPECT_EQ(done.fault, c.fault);
    EXPECT_NE(done.error.find(c.obstacle), std::string::npos) << done.error;
    EXPECT_EQ(Read(end.output), previousBytes);
    EXPECT_EQ(Read(end.part), runBytes);
    EXPECT_TRUE(std::filesystem::exists(CriteriaFileOf(end.part)));
    EXPECT_TRUE(std::filesystem::exists(dir / c.obstacle / "inside"));
  }
}

TEST(OutputNames, OneRuleForTheWorkbookAndTheFilesBesideTheOutput) {
  const std::pair<const char*, OutputFormat> formats[] = {
      {"a.xlsx", OutputFormat::Xlsx},    {"a.XLSX", OutputFormat::Xlsx},
      {".xlsx", OutputFormat::Xlsx},     {"dir.xlsx/a", OutputFormat::Csv},
      {"a.xlsx.csv", OutputFormat::Csv}, {"axlsx", OutputFormat::Csv},
  };
  for (const auto& [name, format] : formats) EXPECT_EQ(FormatOfName(name), format) << name;
  EXPECT_EQ(PartFileOf("d/out.csv"), std::filesystem::path("d/out.csv.part"));
  EXPECT_EQ(RowsBesideWorkbook("d/out.xlsx"), std::filesystem::path("d/out.csv"));
  EXPECT_EQ(RowsBesideWorkbook("d/out.csv"), std::filesystem::path("d/out.csv.csv"));
}

}  // namespace
}  // namespace qv
