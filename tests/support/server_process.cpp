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
constexpr std::string_view kLogMarker = "--- request ---\n";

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

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the child's stdout until its first line ends, the child closes it, or
// the wait runs out. Returns what came, without the line end.
std::string ReadFirstLine(int fd, std::chrono::seconds wait) {
  const auto deadline = Clock::now() + wait;
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return line;
    pollfd watch{fd, POLLIN, 0};
    int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return line;
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line;
    line.append(buffer, static_cast<std::size_t>(got));
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
}

int ParseReadyLine(const std::string& line) {
  constexpr std::string_view kReady = "READY ";
  if (line.rfind(kReady, 0) != 0) return 0;
  int port = std::atoi(line.c_str() + kReady.size());
  return port > 0 && port < 65536 ? port : 0;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits "Name: value" lines (CRLF each) of a header block.
std::vector<std::pair<std::string, std::string>> SplitHeaders(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> headers;
  while (!block.empty()) {
    auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(name, value);
  }
  return headers;
}

std::size_t ContentLength(std::string_view headerBlock) {
  for (const auto& [name, value] : SplitHeaders(headerBlock)) {
    if (SameNameIgnoringCase(name, "Content-Length")) return std::stoul(value);
  }
  return 0;
}

// Ends the child (SIGTERM, then waits for it) and removes its state dir.
void StopServer(pid_t& pid, const fs::path& stateDir) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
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
  std::vector<std::string> argv = {QV_PYTHON, (fs::path(QV_SOURCE_DIR) / script).string(),
                                   "--state-dir", stateDir_.string()};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()),
              std::make_move_iterator(args.end()));
  std::vector<char*> argvPointers;
  for (auto& arg : argv) argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw SystemFailure("pipe2");
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  int spawnError =
      ::posix_spawn(&pid_, QV_PYTHON, actions.get(), nullptr, argvPointers.data(), environ);
  writeEnd.Close();
  if (spawnError != 0) {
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
  std::ifstream in(stateDir_ / "requests.log", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ServerProcess::Requests() const {
  const std::string log = RequestLog();
  std::vector<std::string> requests;
  std::size_t pos = 0;
  while (pos < log.size()) {
    auto malformed = [&pos] {
      return std::runtime_error("requests.log is malformed at byte " + std::to_string(pos));
    };
    if (log.compare(pos, kLogMarker.size(), kLogMarker) != 0) throw malformed();
    pos += kLogMarker.size();
    auto headEnd = log.find("\r\n\r\n", pos);
    if (headEnd == std::string::npos) throw malformed();
    headEnd += 4;
    std::size_t end = headEnd + ContentLength(std::string_view(log).substr(pos, headEnd - pos));
    if (end >= log.size() || log[end] != '\n') throw malformed();
    requests.push_back(log.substr(pos, end - pos));
    pos = end + 1;
  }
  return requests;
}

std::optional<std::string> RawRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameNameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RawRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

RawRequest ParseRequest(const std::string& raw) {
  RawRequest request;
  auto lineEnd = raw.find("\r\n");
  request.requestLine = raw.substr(0, lineEnd);
  if (lineEnd == std::string::npos) return request;
  auto headEnd = raw.find("\r\n\r\n", lineEnd);
  auto blockEnd = headEnd == std::string::npos ? raw.size() : headEnd + 2;
  request.headers =
      SplitHeaders(std::string_view(raw).substr(lineEnd + 2, blockEnd - (lineEnd + 2)));
  if (headEnd != std::string::npos) request.body = raw.substr(headEnd + 4);
  return request;
}

fs::path MakeTempDir(const std::string& prefix) {
  std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw SystemFailure("mkdtemp " + pattern);
  return pattern;
}

}  // namespace qv::test
