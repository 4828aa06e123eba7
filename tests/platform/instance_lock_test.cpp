/*
 * Tests the POSIX single-instance lock. A separate probe program, QV_LOCK_PROBE, tries the lock as
 * a second process would and reports the outcome through its exit code. Each test uses ScopedEnv
 * to point XDG_RUNTIME_DIR or TMPDIR at a fresh folder, so the lock file lands there; SetUp
 * creates that folder and TearDown deletes it. The tests check that a held lock is refused, that
 * it is freed when destroyed, and that children of the holder do not keep it. They also check the
 * temporary-folder fallback and that links, directories and files owned by others are refused.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/server_process.h"

// posix_spawn is passed this environment, so variables changed through ScopedEnv reach the probe.
extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;

// Exit codes of the probe; Spawn and WaitForExit give -1 instead, which matches neither.
constexpr int kTaken = 0;
constexpr int kRefused = 3;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The earlier value is saved before the new one is applied, so the destructor restores it; a
  // variable that was unset is remembered as nullopt and unset again.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Starts `argv` with the current environment; stdin is `stdinFd` when given.
pid_t Spawn(std::vector<std::string> argv, int stdinFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  std::vector<char*> args;
  // argv is taken by value so data() yields the writable char* posix_spawn wants; the vector must
  // stay alive until the call returns.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // args[0] is used as a path without a PATH search, so it must name the file directly, as
  // /bin/cat does. posix_spawn returns an error number instead of setting errno.
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // A failed wait or a child ended by a signal gives -1, so a crashed probe never counts as taken
  // or refused.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether a second process gets the lock now.
int ProbeInAnotherProcess() {
  const pid_t pid = Spawn({QV_LOCK_PROBE});
  return pid < 0 ? -1 : WaitForExit(pid);
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("qv-lock-"); }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path FallbackFile() const {
    return dir_ / ("Search_Kestrovan-" + std::to_string(::geteuid()) + ".lock");
  }

  fs::path dir_;
};

TEST_F(InstanceLockTest, SecondProcessIsRefusedUntilTheFirstReleases) {
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
  auto first = std::make_unique<InstanceLock>();
  ASSERT_TRUE(first->Held());
  EXPECT_TRUE(fs::is_regular_file(dir_ / "Search_Kestrovan"));
  EXPECT_EQ(ProbeInAnotherProcess(), kRefused);
  EXPECT_FALSE(InstanceLock().Held()) << "a second open in the same process is refused too";

  first.reset();
  EXPECT_EQ(ProbeInAnotherProcess(), kTaken);
  // The probe ended without releasing anything itself.
  EXPECT_TRUE(InstanceLock().Held());
}

TEST_F(InstanceLockTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.string());
  auto lock = std::make_unique<InstanceLock>();
  ASSERT_TRUE(lock->Held());

  int pipeFds[2];
  // Both ends are close-on-exec; the dup2 onto stdin gives cat a copy without that flag. So the
  // holder's only open descriptor cat keeps is its stdin, and cat exits 0 once the write end
  // closes.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t child = Spawn({"/bin/cat"}, pipeFds[0]);  // lives until its stdin closes
  ::close(pipeFds[0]);
  ASSERT_GT(child, 0);

  lock.reset();
  EXPECT_EQ(ProbeInAnotherProcess(), kTaken);

  ::close(pipeFds[1]);
  EXPECT_EQ(WaitForExit(child), 0);
}

TEST_F(InstanceLockTest, WithoutRuntimeFolderTheTemporaryFolderIsUsed) {
  const ScopedEnv tmpdir("TMPDIR", dir_.string());
  // Unset, empty and relative values must all fall back to TMPDIR.
  const std::vector<std::optional<std::string>> runtimeValues = {std::nullopt, std::string(),
                                                                 std::string("relative/dir")};
  for (const auto& value : runtimeValues) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", value);
    const std::string what = value ? "XDG_RUNTIME_DIR=[" + *value + "]" : "unset";
    {
      const InstanceLock lock;
      ASSERT_TRUE(lock.Held()) << what;
      struct stat info {};
      ASSERT_EQ(::lstat(FallbackFile().c_str(), &info), 0) << what;
      EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
      EXPECT_EQ(info.st_uid, ::geteuid()) << what;
      // 077 masks every group and other permission bit.
      EXPECT_EQ(info.st_mode & 077, 0u) << what << ": no access for others";
      EXPECT_EQ(ProbeInAnotherProcess(), kRefused) << what;
    }
    EXPECT_EQ(ProbeInAnotherProcess(), kTaken) << what;
  }
}

TEST_F(InstanceLockTest, RefusesALockFileItDoesNotOwnOrReachesThroughALink) {
  const ScopedEnv tmpdir("TMPDIR", dir_.string());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path elsewhere = dir_ / "elsewhere";
  std::ofstream(elsewhere) << "keep";

  fs::create_symlink(elsewhere, FallbackFile());
  EXPECT_FALSE(InstanceLock().Held()) << "symbolic link";
  // Still four bytes ("keep") shows the link target was neither truncated nor written.
  EXPECT_EQ(fs::file_size(elsewhere), 4u);
  fs::remove(FallbackFile());

  fs::create_directory(FallbackFile());
  EXPECT_FALSE(InstanceLock().Held()) << "directory";
  fs::remove(FallbackFile());

  if (::geteuid() == 0) {  // only root can give a file away
    std::ofstream(FallbackFile()).put('x');
    ASSERT_EQ(::chown(FallbackFile().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(InstanceLock().Held()) << "owned by another user";
    fs::remove(FallbackFile());
  }

  // Once the bad entries are gone, the same path succeeds, so each refusal came from the kind of
  // entry.
  EXPECT_TRUE(InstanceLock().Held()) << "a fresh file";
}

}  // namespace
}  // namespace qv
