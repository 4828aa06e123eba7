// The real quorvane-cli binary against the bundled sample register.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/cp932.h"
#include "support/server_process.h"

extern char** environ;

namespace qv {
namespace {

constexpr const char* kSampleRegister = "tools/sample-register/sample_register.py";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// quorvane-cli started with stderr captured to a file.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
    std::vector<std::string> argv = {QV_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CliProcess() {
    if (pid_ > 0) Wait();
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int signal) const { ::kill(pid_, signal); }

  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

class CliProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("cli-process"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Args(const test::ServerProcess& server, const std::string& kind,
                                const std::string& prefectures) {
    return {"--kind",        kind,        "--prefectures",          prefectures, "--origin",
            server.Origin(), "--ca-file", server.CaFile().string(), "--output",  Output().string()};
  }
  std::filesystem::path Output() const { return dir_ / "out.csv"; }
  std::string Err() const { return ReadAll(dir_ / "err.txt"); }

  int Run(const std::vector<std::string>& args) {
    CliProcess cli(args, dir_ / "err.txt");
    return cli.Wait();
  }

  std::filesystem::path dir_;
};

// Every row has the header's column count and ends with CR LF.
void ExpectWholeRows(const std::string& csv, std::size_t columns) {
  ASSERT_FALSE(csv.empty());
  ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
  std::size_t start = 0;
  for (std::size_t end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = csv.substr(start, end - start);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.front(), '"');
    EXPECT_EQ(line.back(), '"');
    // Fields are separated by "," between quotes; doubled quotes inside stay inside.
    std::size_t fields = 1;
    bool inside = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        if (inside && i + 1 < line.size() && line[i + 1] == '"') {
          ++i;
        } else {
          inside = !inside;
        }
      } else if (line[i] == ',' && !inside) {
        ++fields;
      }
    }
    EXPECT_EQ(fields, columns) << Cp932ToUtf8(line);
  }
}

TEST_F(CliProcessTest, RetrievesBothRegistersFromTheSampleRegister) {
  test::ServerProcess server(kSampleRegister);
  struct Case {
    const char* kind;
    std::size_t columns;
    const char* header;
  } cases[] = {{"MS", 16, R"("会社ID","登録番号","登録の有効期間")"},
               {"CT", 15, R"("会社ID","登録番号","初回登録年月日")"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(Args(server, c.kind, "13,27")), 0) << Err();
    std::string csv = ReadAll(Output());
    EXPECT_EQ(Cp932ToUtf8(csv).rfind(c.header, 0), 0u);
    ExpectWholeRows(csv, c.columns);
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 2) << "rows beyond the header";
  }
  // The searches reached the register as HTTP/1.0 form posts.
  std::string log = server.RequestLog();
  EXPECT_NE(log.find("POST /TAKKEN/mansionKensaku.do HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("POST /TAKKEN/chintaiKensaku.do HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
}

// Businesses with several listed offices: their pages are requested once per
// job, not once per row.
TEST_F(CliProcessTest, EachDetailPageIsRequestedOnce) {
  for (const char* kind : {"MS", "CT"}) {
    SCOPED_TRACE(kind);
    test::ServerProcess server(kSampleRegister);
    EXPECT_EQ(Run(Args(server, kind, "13")), 0) << Err();
    const std::string csv = ReadAll(Output());
    const auto rows = std::count(csv.begin(), csv.end(), '\n') - 1;

    std::vector<std::string> gets;
    for (const std::string& raw : server.Requests()) {
      const std::string line = test::ParseRequest(raw).requestLine;
      if (line.starts_with("GET ")) gets.push_back(line);
    }
    std::vector<std::string> distinct = gets;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), gets.size()) << "a detail page was requested twice";
    EXPECT_LT(static_cast<long>(gets.size()), 2 * rows) << "the sample lists branch offices";
  }
}

TEST_F(CliProcessTest, FailurePageAndUnreachableRegisterExitThree) {
  {
    test::ServerProcess server(kSampleRegister, {"--failure-prefectures", "13"});
    EXPECT_EQ(Run(Args(server, "MS", "13")), 3) << Err();
  }
  // A port that was just in use and is now closed.
  int closedPort = 0;
  {
    test::ServerProcess gone(kSampleRegister);
    closedPort = gone.Port();
  }
  EXPECT_EQ(Run({"--kind", "MS", "--prefectures", "13", "--origin",
                 "https://127.0.0.1:" + std::to_string(closedPort), "--output", Output().string()}),
            3)
      << Err();
  std::string csv = ReadAll(Output());
  EXPECT_EQ(csv.find("\r\n"), csv.size() - 2) << "header only";
}

TEST_F(CliProcessTest, InterruptKeepsWholeRowsAndExits130) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "150"});
  CliProcess cli(Args(server, "MS", "13"), dir_ / "err.txt");
  // Wait until the first row is in the file, then interrupt.
  auto lines = [this] {
    std::string csv = ReadAll(Output());
    return std::count(csv.begin(), csv.end(), '\n');
  };
  for (int i = 0; i < 400 && lines() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(), 130) << Err();
  ExpectWholeRows(ReadAll(Output()), 16);
}

TEST_F(CliProcessTest, HelpAndUsageErrors) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--kind", "MS"}), 2);
  EXPECT_NE(Err().find("--prefectures is required"), std::string::npos) << Err();
}

}  // namespace
}  // namespace qv
