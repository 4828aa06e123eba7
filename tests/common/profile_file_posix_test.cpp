// The settings file on a POSIX system: a rewrite keeps the file's mode and a
// symbolic link in its place, and reaches a writable file in a folder that
// takes no new file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "common/register_settings.h"
#include "profile_file_fixture.h"

namespace qv {
namespace {

TEST_F(ProfileFileTest, WriteReplacesTheFileWholeAndKeepsItsModeAndLink) {
  const fs::path real = dir_ / "real.ini";
  std::ofstream(real, std::ios::binary) << "[Config]\r\nName=a\r\n";
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real.filename(), path_);

  ASSERT_TRUE(ProfileFile(path_).WriteString("Config", "Name", "b"));

  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Stored(), "[Config]\r\nName=b\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::vector<std::string> entries = FolderEntries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"qvn.ini", "real.ini"})) << "no temporary left";
}

TEST_F(ProfileFileTest, AWritableFileInAFolderThatTakesNoNewFileIsStillUpdated) {
  Store("; mine\r\n[Config]\r\nName=a longer value\r\nSort=3\r\n");
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(::chown(path_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // the child may enter, not add
  } else {
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  }

  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    // Nothing new can be made in the folder now.
    if (::access(dir_.c_str(), W_OK) == 0) ::_exit(4);
    ::_exit(ProfileFile(path_).WriteString("Config", "Name", "b") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir_.c_str(), 0700);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the write failed; 3: could not drop root; 4: folder writable";
  EXPECT_EQ(Stored(), "; mine\r\n[Config]\r\nName=b\r\nSort=3\r\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"qvn.ini"});
}

// A FIFO at the settings file is neither waited on nor replaced: reads give
// the defaults, a write is refused, and the check before a run names it. Run in a child that an
// alarm ends, so that waiting shows as a failure, not a hung suite.
TEST_F(ProfileFileTest, AFifoInPlaceOfTheFileIsNeitherWaitedOnNorReplaced) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ProfileFile file(path_);
    if (file.ReadString("Config", "Name", "default") != "default") ::_exit(1);
    if (file.ReadInteger("Config", "Sort", 7) != 7) ::_exit(2);
    if (file.WriteString("Config", "Name", "b")) ::_exit(3);
    if (FindSettingsFileFault(path_) != SettingsFileFault::NotRegular) ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": it waited";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1, 2: a value not the default; 3: the write went through; 4: the fault not named";
  EXPECT_EQ(fs::symlink_status(path_).type(), fs::file_type::fifo);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"qvn.ini"});
}

}  // namespace
}  // namespace qv
