// The real quorvane-cli binary against the bundled sample register.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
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

struct SpawnOptions {
  // Where stderr goes; empty: a pipe whose reading end is already closed.
  std::filesystem::path errFile{};
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::vector<std::string> extraEnvironment{};  // NAME=value
  bool programGiven = false;                    // the first argument is the program to start
};

// quorvane-cli started in a process of its own.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const SpawnOptions& options) {
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argv;
    if (!options.programGiven) argv.push_back(QV_CLI_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgs;
    for (std::string& arg : argv) rawArgs.push_back(arg.data());
    rawArgs.push_back(nullptr);
    std::vector<std::string> envStrings = options.extraEnvironment;
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    std::vector<char*> rawEnv;
    for (std::string& entry : envStrings) rawEnv.push_back(entry.data());
    rawEnv.push_back(nullptr);

    int errFd = -1;
    if (options.errFile.empty()) {
      int ends[2];
      EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ::close(ends[0]);
      errFd = ends[1];
    } else {
      errFd = ::open(options.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const rlimit fsize{options.fileSizeLimit, options.fileSizeLimit};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(errFd, STDERR_FILENO);
      ::dup2(nullFd, STDOUT_FILENO);
      ::setrlimit(RLIMIT_FSIZE, &fsize);
      ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
      ::_exit(127);
    }
    ::close(errFd);
    ::close(nullFd);
    EXPECT_GT(pid_, 0);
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

  // Wait, but a process still running after `limit` is killed: a test of
  // something that must never wait fails instead of hanging.
  int WaitAtMost(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "still running after " << limit.count() << " s";
        Signal(SIGKILL);
        return Wait();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

  int Run(const std::vector<std::string>& args, SpawnOptions options = {}) {
    if (options.errFile.empty()) options.errFile = dir_ / "err.txt";
    CliProcess cli(args, options);
    return cli.Wait();
  }
  std::filesystem::path Part() const { return dir_ / "out.csv.part"; }
  static std::filesystem::path PartFile(const std::filesystem::path& output) {
    std::filesystem::path part = output;
    part += ".part";
    return part;
  }

  // Waits until the run's file holds `lines` lines.
  void AwaitLines(const std::filesystem::path& file, long lines) const {
    auto count = [&file] {
      std::string csv = ReadAll(file);
      return std::count(csv.begin(), csv.end(), '\n');
    };
    for (int i = 0; i < 400 && count() < lines; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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

// Killed outright at random moments and resumed each time, the run ends with
// the file an uninterrupted run writes, byte for byte.
TEST_F(CliProcessTest, ResumeAfterSigkillEqualsAnUninterruptedRun) {
  test::ServerProcess server(kSampleRegister);
  const std::vector<std::string> args = Args(server, "MS", "13,27");
  ASSERT_EQ(Run(args), 0) << Err();
  const std::string whole = ReadAll(Output());
  std::filesystem::remove(Output());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 2500);
  std::filesystem::path part = Output();
  part += ".part";
  for (int kill = 0; kill < 3; ++kill) {
    std::vector<std::string> again = args;
    if (std::filesystem::exists(part)) again.push_back("--resume");
    CliProcess cli(again, {.errFile = dir_ / "err.txt"});
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    cli.Signal(SIGKILL);
    cli.Wait();
  }
  std::vector<std::string> last = args;
  if (std::filesystem::exists(part)) last.push_back("--resume");
  EXPECT_EQ(Run(last), 0) << Err();
  EXPECT_EQ(ReadAll(Output()), whole);
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST_F(CliProcessTest, ResumeRefusesAFileItCannotGoOnWith) {
  test::ServerProcess server(kSampleRegister);
  std::filesystem::path part = Output();
  part += ".part";
  std::vector<std::string> args = Args(server, "CT", "13");
  args.push_back("--resume");
  std::ofstream(part, std::ios::binary) << "\"会社ID\",\"x\"\r\n";
  EXPECT_EQ(Run(args), 2) << Err();
  EXPECT_NE(Err().find("not written by this program"), std::string::npos) << Err();
  EXPECT_TRUE(server.Requests().empty()) << "nothing was requested";

  // Without a run's file there is nothing to go on with: a normal run.
  std::filesystem::remove(part);
  EXPECT_EQ(Run(args), 0) << Err();
  EXPECT_NE(ReadAll(Output()).find("\r\n\""), std::string::npos) << "rows were written";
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
  EXPECT_FALSE(std::filesystem::exists(Output())) << "not replaced";
  std::string csv = ReadAll(Part());
  EXPECT_EQ(csv.find("\r\n"), csv.size() - 2) << "header only";
  EXPECT_NE(Err().find(Part().string()), std::string::npos) << Err();
}

TEST_F(CliProcessTest, InterruptOrHangUpKeepsWholeRowsAndExits130) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "150"});
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::ofstream(Output(), std::ios::binary) << "yesterday";
    std::filesystem::remove(Part());
    {
      CliProcess cli(Args(server, "MS", "13"), {.errFile = dir_ / "err.txt"});
      AwaitLines(Part(), 2);  // the first row is in
      cli.Signal(signal);
      EXPECT_EQ(cli.Wait(), 130) << Err();
    }
    ExpectWholeRows(ReadAll(Part()), 16);
    EXPECT_EQ(ReadAll(Output()), "yesterday") << "left as it was";
    EXPECT_NE(Err().find("dropped; "), std::string::npos) << Err();
  }
}

TEST_F(CliProcessTest, ASecondSignalEndsAtOnceAndLeavesNoTemporaryFolder) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "1500"});
  const std::filesystem::path tmp = dir_ / "tmp";
  std::filesystem::create_directory(tmp);
  CliProcess cli(
      Args(server, "MS", "13"),
      {.errFile = dir_ / "err.txt",
       .extraEnvironment = {"TMPDIR=" + tmp.string(), "XDG_RUNTIME_DIR=" + tmp.string()}});
  // The private folder exists once the first search is on its way.
  for (int i = 0; i < 200 && std::filesystem::is_empty(tmp); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(std::filesystem::is_empty(tmp)) << Err();
  // Two different signals, so that neither is merged into the other.
  cli.Signal(SIGTERM);
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(), 130) << Err();
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A run killed outright leaves its private folder; with it lie what a kill
// at other moments leaves: the workbook being made, a temporary of the
// changes file and the criteria of a run's file that is gone. The next run
// on the same output removes them all.
TEST_F(CliProcessTest, TheNextRunRemovesWhatAKilledRunLeft) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "300"});
  const std::filesystem::path tmp = dir_ / "tmp";
  std::filesystem::create_directory(tmp);
  const SpawnOptions options{
      .errFile = dir_ / "err.txt",
      .extraEnvironment = {"TMPDIR=" + tmp.string(), "XDG_RUNTIME_DIR=" + tmp.string()}};
  {
    CliProcess cli(Args(server, "MS", "13"), options);
    for (int i = 0; i < 200 && std::filesystem::is_empty(tmp); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cli.Signal(SIGKILL);
    cli.Wait();
  }
  ASSERT_FALSE(std::filesystem::is_empty(tmp)) << "the killed run's folder";
  std::filesystem::remove(Part());
  std::filesystem::path criteria = Part();
  criteria += ".criteria";
  std::ofstream(criteria) << "stale";
  std::filesystem::path made = Output();
  made += ".new";
  std::ofstream(made, std::ios::binary) << "PK\x03\x04 half a workbook";
  const std::filesystem::path temporary = dir_ / ".out.changes.csv.2147483000.0.tmp";
  std::ofstream(temporary, std::ios::binary) << "half the changes";

  ASSERT_EQ(Run(Args(server, "MS", "13"), options), 0) << Err();
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  for (const auto& left : {made, temporary, criteria, Part()})
    EXPECT_FALSE(std::filesystem::exists(left)) << left;
  ExpectWholeRows(ReadAll(Output()), 16);
}

TEST_F(CliProcessTest, ProgressToAClosedPipeDoesNotEndTheRun) {
  test::ServerProcess server(kSampleRegister);
  EXPECT_EQ(Run(Args(server, "CT", "47"), {.errFile = {}}), 0);
  ExpectWholeRows(ReadAll(Output()), 15);
}

// A link planted where the run's file goes is removed, never written through,
// and a resume refuses to open it.
TEST_F(CliProcessTest, APlantedPartLinkIsNeverFollowed) {
  test::ServerProcess server(kSampleRegister);
  const std::filesystem::path victim = dir_ / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "keep";

  std::filesystem::create_symlink(victim, Part());
  std::vector<std::string> resume = Args(server, "CT", "47");
  resume.push_back("--resume");
  EXPECT_EQ(Run(resume), 2) << Err();
  EXPECT_NE(Err().find(Part().string() + ": is a symbolic link"), std::string::npos) << Err();
  EXPECT_TRUE(server.Requests().empty());

  EXPECT_EQ(Run(Args(server, "CT", "47")), 0) << Err();
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Output())));
  ExpectWholeRows(ReadAll(Output()), 15);

  // A file with another name is not gone on with: its rows would change there.
  std::filesystem::create_hard_link(victim, Part());
  EXPECT_EQ(Run(resume), 2) << Err();
  EXPECT_NE(Err().find(Part().string() + ": has other names (a hard link)"), std::string::npos)
      << Err();
  EXPECT_EQ(ReadAll(victim), "keep");
}

// Anything but a regular file (or nothing) at the output is refused before
// any request, and left as it was.
TEST_F(CliProcessTest, AnOutputThatIsNotARegularFileIsRefusedBeforeAnyRequest) {
  test::ServerProcess server(kSampleRegister);
  const std::filesystem::path fifo = dir_ / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = dir_ / "folder.csv";
  std::filesystem::create_directory(folder);
  struct Case {
    std::filesystem::path output;
    const char* reason;
    std::filesystem::file_type type;
  } cases[] = {
      {"/dev/full", "is a device", std::filesystem::file_type::character},
      {fifo, "is a FIFO", std::filesystem::file_type::fifo},
      {folder, "is a directory", std::filesystem::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = Args(server, "MS", "13");
    args.back() = c.output.string();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(args), 2) << Err();
    std::cout << "[ refused   ] " << c.output.string() << " in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms: " << Err();
    EXPECT_NE(Err().find(c.output.string() + ": " + c.reason), std::string::npos) << Err();
    EXPECT_EQ(std::filesystem::symlink_status(c.output).type(), c.type);
    EXPECT_FALSE(std::filesystem::exists(PartFile(c.output)));
  }
  EXPECT_TRUE(server.Requests().empty());
}

// A FIFO where the settings file or the run's criteria file is read is never
// opened as a file: the run ends at once with the reason, however long
// nothing writes to it. Each run is ended by force should it wait after all.
TEST_F(CliProcessTest, AFifoWhereAFileIsReadIsRefusedWithoutWaiting) {
  test::ServerProcess server(kSampleRegister);
  auto runGuarded = [this](const std::filesystem::path& program, std::vector<std::string> args) {
    const auto started = std::chrono::steady_clock::now();
    args.insert(args.begin(), program.string());
    CliProcess cli(args, {.errFile = dir_ / "err.txt", .programGiven = true});
    int code = cli.WaitAtMost(std::chrono::seconds(30));
    std::cout << "[ refused   ] in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms, exit " << code << ": " << Err();
    return code;
  };

  // The settings file beside a copy of the program.
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(QV_CLI_BINARY, bin / "quorvane-cli");
  ASSERT_EQ(::mkfifo((bin / "qvn.ini").c_str(), 0600), 0);
  EXPECT_EQ(runGuarded(bin / "quorvane-cli", Args(server, "MS", "13")), 2);
  EXPECT_NE(Err().find((bin / "qvn.ini").string() + " is not a regular file"), std::string::npos)
      << Err();
  EXPECT_EQ(std::filesystem::symlink_status(bin / "qvn.ini").type(),
            std::filesystem::file_type::fifo);

  // The criteria of the run's file that a resume goes on with.
  ASSERT_EQ(Run(Args(server, "MS", "13")), 0) << Err();
  std::filesystem::rename(Output(), Part());
  std::filesystem::path criteria = Part();
  criteria += ".criteria";
  ASSERT_EQ(::mkfifo(criteria.c_str(), 0600), 0);
  std::vector<std::string> resume = Args(server, "MS", "13");
  resume.push_back("--resume");
  EXPECT_EQ(runGuarded(QV_CLI_BINARY, resume), 2);
  EXPECT_NE(Err().find(criteria.string() + " is a FIFO"), std::string::npos) << Err();
  EXPECT_TRUE(std::filesystem::exists(Part())) << "kept for a resume once the FIFO is gone";
}

// Two runs on one output: the second is refused at once and the first ends
// with exactly the file it would have written alone.
TEST_F(CliProcessTest, ASecondRunOnTheSameOutputIsRefusedAtOnce) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "100"});
  ASSERT_EQ(Run(Args(server, "MS", "13")), 0) << Err();
  const std::string alone = ReadAll(Output());
  std::filesystem::remove(Output());

  CliProcess first(Args(server, "MS", "13"), {.errFile = dir_ / "first.txt"});
  AwaitLines(Part(), 2);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(Args(server, "MS", "27")), 2) << Err();
  std::cout << "[ refused   ] a second run in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms: " << Err();
  EXPECT_NE(Err().find(Part().string() + ": in use by another run"), std::string::npos) << Err();
  std::vector<std::string> resume = Args(server, "MS", "13");
  resume.push_back("--resume");
  EXPECT_EQ(Run(resume), 2) << Err();
  EXPECT_NE(Err().find("in use by another run"), std::string::npos) << Err();

  EXPECT_EQ(first.Wait(), 0) << ReadAll(dir_ / "first.txt");
  EXPECT_EQ(ReadAll(Output()), alone);
  EXPECT_FALSE(std::filesystem::exists(Part()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv.part.criteria")) << "removed with it";
}

// The run's file keeps the criteria it was made with; a resume with other
// criteria is refused, naming the difference, and touches nothing.
TEST_F(CliProcessTest, AResumeWithOtherCriteriaIsRefusedNamingTheDifference) {
  test::ServerProcess server(kSampleRegister, {"--delay-ms", "150"});
  const std::vector<std::string> args = Args(server, "MS", "13,27");
  {
    CliProcess cli(args, {.errFile = dir_ / "err.txt"});
    AwaitLines(Part(), 2);
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(), 130) << Err();
  }
  const std::string kept = ReadAll(Part());
  ASSERT_GT(std::count(kept.begin(), kept.end(), '\n'), 1) << "rows were kept";
  ASSERT_TRUE(std::filesystem::exists(dir_ / "out.csv.part.criteria"));
  const std::size_t requests = server.Requests().size();

  struct Case {
    std::vector<std::string> change;
    const char* says;
  } cases[] = {
      {{"--prefectures", "13"}, "prefectures: 13,27 then, 13 now"},
      {{"--sort", "3"}, "order: 0 then, 3 now"},
      {{"--name", "東京"}, "name: none then, \"東京\" now"},
      {{"--license-to", "99"}, "license-to: none then, 99 now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> resume = args;
    resume.insert(resume.end(), c.change.begin(), c.change.end());
    resume.push_back("--resume");
    EXPECT_EQ(Run(resume), 2) << Err();
    EXPECT_NE(Err().find("was made with other criteria: " + std::string(c.says)), std::string::npos)
        << Err();
    EXPECT_EQ(ReadAll(Part()), kept);
  }
  EXPECT_EQ(server.Requests().size(), requests) << "nothing was requested";

  std::vector<std::string> resume = args;
  resume.push_back("--resume");
  EXPECT_EQ(Run(resume), 0) << Err();
  ExpectWholeRows(ReadAll(Output()), 16);
}

TEST_F(CliProcessTest, AFileSizeLimitEndsTheRunWithFiveAndWholeRowsOnly) {
  test::ServerProcess server(kSampleRegister);
  ASSERT_EQ(Run(Args(server, "MS", "13,14,27")), 0) << Err();
  const std::string complete = ReadAll(Output());
  std::ofstream(Output(), std::ios::binary) << "yesterday";

  // The limit falls in the middle of a row; it lies above every page of the
  // sample register (at most 3.2 KB), so only the CSV meets it.
  constexpr std::size_t kAbovePages = 3500;
  const std::size_t keep = complete.find("\r\n", kAbovePages) + 2;
  const std::size_t rowEnd = complete.find("\r\n", keep);
  ASSERT_NE(rowEnd, std::string::npos) << "the complete CSV is too short";
  const rlim_t limit = keep + (rowEnd - keep) / 2;
  EXPECT_EQ(Run(Args(server, "MS", "13,14,27"), {.fileSizeLimit = limit}), 5) << Err();

  const std::string part = ReadAll(Part());
  EXPECT_EQ(part, complete.substr(0, keep)) << "whole rows only";
  EXPECT_EQ(ReadAll(Output()), "yesterday");
  EXPECT_NE(Err().find(Part().string() + ": " + std::strerror(EFBIG)), std::string::npos) << Err();
  const auto rows = std::count(part.begin(), part.end(), '\n') - 1;
  EXPECT_NE(Err().find(std::to_string(rows) + " whole row(s) kept in " + Part().string()),
            std::string::npos)
      << Err();
}

// SIGKILL at random moments of a multi-prefecture run, each after its first
// row is in: the run's file always holds the header and whole rows, the same
// as the first rows of an uninterrupted run.
TEST_F(CliProcessTest, KilledAtRandomMomentsTheRunsFileHoldsWholeCorrectRows) {
  test::ServerProcess server(kSampleRegister);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(Args(server, "MS", "13,14,27")), 0) << Err();
  const auto runTime = std::chrono::steady_clock::now() - started;
  const std::string complete = ReadAll(Output());

  constexpr int kKills = 30;
  constexpr int kAtOnce = 10;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(runTime).count());
  std::vector<std::chrono::milliseconds> moments;
  for (int i = 0; i < kKills; ++i) moments.emplace_back(moment(random));

  // Each run in a folder of its own; kAtOnce runs at a time.
  std::vector<std::string> parts(kKills);
  std::vector<std::thread> slots;
  for (int slot = 0; slot < kAtOnce; ++slot) {
    slots.emplace_back([&, slot] {
      for (int i = slot; i < kKills; i += kAtOnce) {
        const std::filesystem::path folder = dir_ / ("kill-" + std::to_string(i));
        std::filesystem::create_directory(folder);
        std::vector<std::string> args = Args(server, "MS", "13,14,27");
        args.back() = (folder / "out.csv").string();
        CliProcess cli(args, {.errFile = folder / "err.txt"});
        AwaitLines(folder / "out.csv.part", 2);
        std::this_thread::sleep_for(moments[i]);
        cli.Signal(SIGKILL);
        cli.Wait();
        // A run that ended before its kill has renamed its file.
        parts[i] = std::filesystem::exists(folder / "out.csv") ? ReadAll(folder / "out.csv")
                                                               : ReadAll(folder / "out.csv.part");
      }
    });
  }
  for (std::thread& slot : slots) slot.join();

  const std::string header = complete.substr(0, complete.find("\r\n") + 2);
  int rows = 0;
  for (int i = 0; i < kKills; ++i) {
    const std::string& part = parts[i];
    const bool ok = part.size() > header.size() && part.starts_with(header) &&
                    complete.starts_with(part) && part.ends_with("\r\n");
    EXPECT_TRUE(ok) << "seed " << seed << ", kill " << i << " at " << moments[i].count()
                    << " ms after the first row: the file does not hold the header and whole rows"
                    << " identical to the first rows of an uninterrupted run";
    rows += static_cast<int>(std::count(part.begin(), part.end(), '\n')) - 1;
  }
  std::cout << "[ killed    ] " << kKills << " runs (seed " << seed << "), " << rows
            << " whole rows kept in all\n";
}

TEST_F(CliProcessTest, HelpAndUsageErrors) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--kind", "MS"}), 2);
  EXPECT_NE(Err().find("--prefectures is required"), std::string::npos) << Err();
}

}  // namespace
}  // namespace qv
