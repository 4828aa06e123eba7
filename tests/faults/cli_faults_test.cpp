// quorvane-cli against a misbehaving register: the exit code and the cause
// named in its failure message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fault_register.h"
#include "support/csv_rows.h"

extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::FaultRegister;

struct CliResult {
  int exitCode = -1;
  std::string err;
  bool outputExists = false;
  std::string output;   // its bytes
  test::CsvRows csv;    // the output
  test::CsvRows part;   // the rows of a run that did not end well, beside the output
  std::string changes;  // the changes file, with --changes
};

// `previous`, when given, is the output an earlier run left.
CliResult RunCli(std::vector<std::string> args, const std::string& prefectures = "14",
                 const std::string& previous = {}) {
  const fs::path folder = test::MakeTempDir("qv-cli-fault-");
  const fs::path errFile = folder / "err.txt";
  const fs::path output = folder / "out.csv";
  if (!previous.empty()) std::ofstream(output, std::ios::binary) << previous;
  args.insert(args.begin(), QV_CLI_BINARY);
  args.insert(args.end(),
              {"--kind", "MS", "--prefectures", prefectures, "--output", output.string()});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  CliResult result;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.err = test::ReadBytes(errFile);
  result.outputExists = fs::exists(output);
  result.output = test::ReadBytes(output);
  result.csv = test::ParseCsv(result.output);
  result.changes = test::ReadBytes(folder / "out.changes.csv");
  result.part = test::ParseCsv(test::ReadBytes(output.string() + ".part"));
  fs::remove_all(folder);
  return result;
}

TEST(CliFaults, SiteFailuresExitThreeNamingTheCause) {
  FaultRegister server(R"([{"match": "14", "fault": "status:503"}])");
  std::string refusedOrigin;
  {
    FaultRegister gone("[]");
    refusedOrigin = gone.Origin();  // nobody listens there any more
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"search answered 503",
       {"--origin", server.Origin(), "--ca-file", server.CaFile()},
       "first failure: HTTP status 503 (search /TAKKEN/mansionKensaku.do)"},
      {"connection refused",
       {"--origin", refusedOrigin, "--ca-file", server.CaFile()},
       "first failure: connection refused"},
      {"certificate of an unknown CA",
       {"--origin", server.Origin()},
       "first failure: TLS verification failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--retries", "0"});
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << result.err;
    EXPECT_FALSE(result.outputExists);
    EXPECT_TRUE(result.part.whole);
    EXPECT_EQ(result.part.rows.size(), 1u) << "the header only";
  }
}

// What the pages held that the run could not take as it came is a loss (exit
// 4): an office not on its office page, named with its business, and bytes
// that are no Shift-JIS character inside values; the rows stay whole.
TEST(CliFaults, OfficesNotListedAndBrokenBytesAreTold) {
  struct Case {
    const char* name;
    const char* rule;
    int exitCode;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"office missing from its office page",
       R"([{"match": "msJimusyo.do?companySeq=2005108", "fault": "office-renamed"}])",
       4,
       {"warning: 1 row(s) whose office the business's office page does not list",
        "\n  business 2005108 ", ", office \"京都支店\"\n"}},
      {"lone lead bytes before quotes",
       R"([{"match": "msGaiyo.do?companySeq=2005108", "fault": "sjis-before-quote"}])",
       4,
       {"byte(s) that are no Shift-JIS character were written as \"?\": 大阪府"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultRegister server(c.rule);
    const CliResult result =
        RunCli({"--origin", server.Origin(), "--ca-file", server.CaFile()}, "27");
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& text : c.told) {
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    }
    EXPECT_TRUE(result.csv.whole);
    EXPECT_EQ(result.csv.rows.size(), 5u) << "the header and the four rows of 大阪府";
  }
}

// A page that is none of the register's answers is never read as data. On a
// search it is the register failing: the earlier file stays as it was, and
// the message names the page. On a summary page it is a failed page, and
// its row is no change.
TEST(CliFaults, APageOfAnotherKindIsNeverData) {
  std::string clean;
  std::string business;
  {
    FaultRegister server("[]");
    const CliResult first = RunCli({"--origin", server.Origin(), "--ca-file", server.CaFile()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(first.csv.rows.size(), 2u);
    clean = first.output;
    business = first.csv.rows[1][0];
  }
  struct Case {
    const char* name;
    std::string rule;
    int exitCode;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"maintenance notice for the search",
       R"([{"match": "14", "fault": "maintenance"}])",
       3,
       {"not a result page (\"メンテナンスのお知らせ\")", "--resume"}},
      {"search page in UTF-8", R"([{"match": "14", "fault": "utf8"}])", 3, {"not a result page"}},
      {"maintenance notice for the summary page",
       R"([{"match": "msGaiyo.do?companySeq=)" + business + R"(", "fault": "maintenance"}])",
       4,
       {"1 detail page(s) could not be fetched",
        "new 0 businesses, gone 0 businesses, changed 0 businesses"}},
      {"failure page for the summary page",
       R"([{"match": "msGaiyo.do?companySeq=)" + business + R"(", "fault": "failure"}])",
       4,
       {"1 detail page(s) could not be fetched",
        "new 0 businesses, gone 0 businesses, changed 0 businesses"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultRegister server(c.rule);
    const CliResult result = RunCli(
        {"--origin", server.Origin(), "--ca-file", server.CaFile(), "--retries=0", "--changes"},
        "14", clean);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& text : c.told) {
      EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    }
    if (c.exitCode == 3) {
      EXPECT_EQ(result.output, clean) << "the earlier file stays";
      EXPECT_TRUE(result.changes.empty());
    } else {
      EXPECT_EQ(result.csv.rows.size(), 2u);
      EXPECT_EQ(result.csv.rows[1][1], "") << "the row of the failed page has empty fields";
      EXPECT_EQ(result.changes.find("\r\n"), result.changes.size() - 2) << "the header only";
    }
  }
}

TEST(CliFaults, RetriesOptionDecidesWhetherAPassingFaultIsSurvived) {
  const std::string rules = R"([{"match": "14", "fault": "status:503", "times": 1}])";
  {
    FaultRegister server(rules);
    const CliResult result = RunCli({"--origin", server.Origin(), "--ca-file", server.CaFile()});
    EXPECT_EQ(result.exitCode, 0) << result.err;  // two retries by default
    EXPECT_EQ(result.csv.rows.size(), 2u);
    EXPECT_EQ(result.err.find("first failure"), std::string::npos) << result.err;
  }
  {
    FaultRegister server(rules);
    const CliResult result =
        RunCli({"--origin", server.Origin(), "--ca-file", server.CaFile(), "--retries=0"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
  }
}

}  // namespace
}  // namespace qv
