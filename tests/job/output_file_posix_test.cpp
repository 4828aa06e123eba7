// The output file on a POSIX system: a row that does not fit under a file-size
// limit is taken back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "job/output_file.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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

}  // namespace
}  // namespace qv
