/*
 * Runs a Python test-server script as a child process with a new state directory, and reads the
 * port the script reports in "READY <port>" as its first stdout line. The constructor throws
 * runtime_error if spawning fails or no valid ready line arrives within kReadyWait. Before
 * throwing, it stops the child and removes the directory. The destructor does the same cleanup
 * through StopServer, with SIGTERM and a wait. RequestLog and Requests read the requests.log the
 * script writes in its state directory.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kReadyWait{30};

// Owns one descriptor. Close may be called early and again; only the first call closes anything.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads errno, so it must be called right after the call that failed, before anything else can
// change errno.
std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the child's stdout until its first line ends, the child closes it, or
// the wait runs out. Returns what came, without the line end.
std::string ReadFirstLine(int fd, std::chrono::seconds wait) {
  // The deadline is fixed once, so retries after EINTR do not stretch the total wait.
  const auto deadline = Clock::now() + wait;
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return line;
    pollfd watch{fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or a poll error ends the read with whatever has arrived so far.
    if (ready <= 0) return line;
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file, meaning the child closed stdout or exited, also ends the read early.
    if (got <= 0) return line;
    line.append(buffer, static_cast<std::size_t>(got));
    // Bytes after the first newline are dropped; only the first line is looked at.
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
}

// Returns 0 for anything that is not a usable port. "READY 8080" gives 8080; "READY x" makes atoi
// return 0; "READY 70000" is out of range and also gives 0.
int ParseReadyLine(const std::string& line) {
  constexpr std::string_view kReady = "READY ";
  if (line.rfind(kReady, 0) != 0) return 0;
  int port = std::atoi(line.c_str() + kReady.size());
  return port > 0 && port < 65536 ? port : 0;
}

// Ends the child (SIGTERM, then waits for it) and removes its state dir.
void StopServer(pid_t& pid, const fs::path& stateDir) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    // Retries on EINTR so the child is reaped. pid is then set to -1, so a later call sends no
    // second signal.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  std::error_code ignored;
  fs::remove_all(stateDir, ignored);
}

}  // namespace

ServerProcess::ServerProcess(const std::string& script, std::vector<std::string> args) {
  stateDir_ = MakeTempDir("qv-server-");
  // Arguments: the interpreter, the script's path under the source directory, "--state-dir" with
  // the new directory, then the caller's own arguments.
  std::vector<std::string> argv = {QV_PYTHON, (fs::path(QV_SOURCE_DIR) / script).string(),
                                   "--state-dir", stateDir_.string()};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()),
              std::make_move_iterator(args.end()));
  std::vector<char*> argvPointers;
  // These pointers point into argv's strings, so argv must not change until the spawn call is
  // done.
  for (auto& arg : argv) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);

  int pipeEnds[2];
  // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 onto stdout gives the child the
  // write end.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw SystemFailure("pipe2");
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);

  SpawnActions actions;
  // The child gets /dev/null as stdin, the pipe as stdout, the inherited stderr, and no
  // descriptors above stderr.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  int spawnError =
      ::posix_spawn(&pid_, QV_PYTHON, actions.get(), nullptr, argvPointers.data(), environ);
  // The parent's write end must be closed here. Otherwise a child that exits would never give end
  // of file, and the read would wait for the full deadline.
  writeEnd.Close();
  if (spawnError != 0) {
    // Setting pid_ to -1 means StopServer only removes the directory and sends no signal.
    pid_ = -1;
    StopServer(pid_, stateDir_);
    throw std::runtime_error("cannot start " + script + ": " + std::strerror(spawnError));
  }

  std::string line = ReadFirstLine(readEnd.get(), kReadyWait);
  port_ = ParseReadyLine(line);
  if (port_ == 0) {
    StopServer(pid_, stateDir_);
    throw std::runtime_error(script + " did not report \"READY <port>\" (waited up to " +
                             std::to_string(kReadyWait.count()) + " s); its first output: \"" +
                             line + "\"");
  }
}

ServerProcess::~ServerProcess() {
  StopServer(pid_, stateDir_);
}

std::string ServerProcess::RequestLog() const {
  // If there is no log file, the stream fails and the result is an empty string.
  std::ifstream in(stateDir_ / "requests.log", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ServerProcess::Requests() const {
  return SplitRequestLog(RequestLog());
}

}  // namespace qv::test
