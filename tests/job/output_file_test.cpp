#include "job/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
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

// Runs `body` in a child process under a file-size limit of `limit` bytes
// (writes past it then fail instead of raising SIGXFSZ); the child's exit code.
int UnderFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(OutputFile, ARowThatDoesNotFitIsTakenBackAndTheFailureNamesTheFile) {
  auto dir = test::MakeTempDir("output-limit");
  const std::filesystem::path path = dir / "out.csv";
  const std::string header = CsvHeader(RegistryKind::MS);
  const CompanyRecord small(16, "v");
  const std::string smallLine = FormatCsvLine(small) + "\r\n";
  // A long row, of which only part would fit under the limit.
  const CompanyRecord large(16, std::string(64 * 1024, 'x'));
  const rlim_t limit = header.size() + 2 + smallLine.size() + 1000;

  const int code = UnderFileSizeLimit(limit, [&] {
    std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
    OutputFile file(path, outcome);
    file.WriteLine(header);
    file.AppendCompanyRecord(small);
    try {
      file.AppendCompanyRecord(large);
    } catch (const OutputWriteError& error) {
      const std::string what = error.what();
      const bool named = what.find(path.string()) != std::string::npos &&
                         what.find(std::strerror(EFBIG)) != std::string::npos;
      return named && file.RowsWritten() == 1 ? 0 : 2;
    }
    return 1;
  });

  EXPECT_EQ(code, 0) << "1: the write did not fail; 2: wrong message or count";
  EXPECT_EQ(ReadAll(path), header + "\r\n" + smallLine) << "whole rows only";
  std::filesystem::remove_all(dir);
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
