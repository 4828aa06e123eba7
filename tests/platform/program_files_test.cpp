// The placement of the settings file and of private temporary folders.
#include "platform/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/temp_folder.h"
#include "support/server_process.h"

namespace qv {
namespace {

// Each row gives the facts the platform layer gathers and the placement expected from them. A
// qvn.ini beside the program, or a build tree, keeps the settings beside it. Otherwise an absolute
// XDG_CONFIG_HOME, then home/.config, then an absolute appData gives a per-user quorvane or
// Quorvane folder. With no usable base the run falls back to portable. A writable folder alone
// does not decide: the ~/.local/bin row stays per-user while the writable unpacked folders are
// portable.
TEST(PlaceProgramFiles, PortableBesideTheProgramElsePerUser) {
  struct Case {
    const char* what;
    const char* programFolder;
    bool settingsBeside;
    bool buildTree;
    bool writable;
    const char* configHome;
    const char* home;
    bool portable;
    const char* settingsFile;
    // Defaults to empty, so the POSIX rows leave the application-data fact unset and only the
    // Windows rows fill it.
    const char* appData = "";
  } cases[] = {
      {"installed, a qvn.ini beside it", "/opt/q/bin", true, false, false, "/cfg", "/home/u", true,
       "/opt/q/bin/qvn.ini"},
      {"installed in a writable prefix (~/.local)", "/home/u/.local/bin", false, false, true,
       "/cfg", "/home/u", false, "/cfg/quorvane/qvn.ini"},
      {"installed: XDG_CONFIG_HOME", "/usr/local/bin", false, false, false, "/cfg", "/home/u",
       false, "/cfg/quorvane/qvn.ini"},
      {"installed: no XDG_CONFIG_HOME", "/usr/local/bin", false, false, false, "", "/home/u", false,
       "/home/u/.config/quorvane/qvn.ini"},
      {"installed: a relative XDG_CONFIG_HOME is ignored", "/usr/local/bin", false, false, false,
       "cfg", "/home/u", false, "/home/u/.config/quorvane/qvn.ini"},
      {"installed, no home at all", "/usr/local/bin", false, false, false, "", "", true,
       "/usr/local/bin/qvn.ini"},
      {"the build folder", "/src/q/build", false, true, true, "/cfg", "/home/u", true,
       "/src/q/build/qvn.ini"},
      {"a build folder named bin", "/src/q/bin", false, true, true, "/cfg", "/home/u", true,
       "/src/q/bin/qvn.ini"},
      {"an unpacked folder", "/home/u/quorvane-1.0", false, false, true, "/cfg", "/home/u", true,
       "/home/u/quorvane-1.0/qvn.ini"},
      {"an unpacked folder the user cannot write", "/opt/quorvane", false, false, false, "/cfg",
       "/home/u", false, "/cfg/quorvane/qvn.ini"},
      // Windows: the application-data folder takes the place of the others.
      {"Windows, unpacked where the user cannot write", "/Program Files/Quorvane", false, false,
       false, "", "", false, "/Users/u/AppData/Roaming/Quorvane/qvn.ini",
       "/Users/u/AppData/Roaming"},
      {"Windows, a qvn.ini beside it still wins", "/Program Files/Quorvane", true, false, false, "",
       "", true, "/Program Files/Quorvane/qvn.ini", "/Users/u/AppData/Roaming"},
      {"Windows, an unpacked folder the user may write", "/Users/u/Quorvane", false, false, true,
       "", "", true, "/Users/u/Quorvane/qvn.ini", "/Users/u/AppData/Roaming"},
      {"Windows, a relative application-data folder is ignored", "/Program Files/Quorvane", false,
       false, false, "", "", true, "/Program Files/Quorvane/qvn.ini", "AppData"},
  };
  // Each expectation streams c.what, so a failure names the row that broke instead of only the
  // loop.
  for (const Case& c : cases) {
    ProgramFilesFacts facts;
    facts.programFolder = c.programFolder;
    facts.settingsBesideProgram = c.settingsBeside;
    facts.inBuildTree = c.buildTree;
    facts.programFolderWritable = c.writable;
    facts.configHome = c.configHome;
    facts.home = c.home;
    facts.appData = c.appData;
    // The placement is a pure function of the facts, so no file system or environment is needed
    // for these rows.
    ProgramFiles files = PlaceProgramFiles(facts);
    EXPECT_EQ(files.portable, c.portable) << c.what;
    EXPECT_EQ(files.settingsFile, std::filesystem::path(c.settingsFile)) << c.what;
    // In every row the program folder passes through unchanged, whether or not the run turns out
    // portable.
    EXPECT_EQ(files.programFolder, facts.programFolder) << c.what;
  }
}

// Gives each test its own temporary folder and puts XDG_RUNTIME_DIR back afterwards, because
// SetRuntimeDir changes the environment of the whole test process.
class PlatformFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("program-files");
    // getenv returns null when the variable is unset; leaving the optional empty then tells
    // TearDown to unset the variable rather than restore a value.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = runtime;
  }
  void TearDown() override {
    // Without this, a later test in the same process would see the runtime folder pointing into a
    // folder that no longer exists.
    if (savedRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Runs after the environment is restored, so nothing still points at the folder while it is
    // removed.
    std::filesystem::remove_all(dir_);
  }
  static void SetRuntimeDir(const std::filesystem::path& dir) {
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  // Gives the permission bits, including setuid, setgid and sticky (07777). A path that stat
  // cannot read gives 0, so a missing folder never compares equal to 0700.
  static unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  std::filesystem::path dir_;
  std::optional<std::string> savedRuntime_;
};

TEST_F(PlatformFolders, PerUserSettingsFolderIsMadePrivateAndPortableIsNot) {
  ProgramFiles perUser;
  perUser.portable = false;
  perUser.settingsFile = dir_ / "config" / "quorvane" / "qvn.ini";
  // Both the config parent and the quorvane folder under it are made, and each gets mode 0700, not
  // only the last one.
  ASSERT_TRUE(PrepareSettingsFolder(perUser));
  EXPECT_EQ(Mode(dir_ / "config"), 0700u);
  EXPECT_EQ(Mode(dir_ / "config" / "quorvane"), 0700u);
  // A second call on folders that already exist must still report success.
  EXPECT_TRUE(PrepareSettingsFolder(perUser)) << "an existing folder is fine";

  // portable is left at the struct's default here, and the test expects no folder to be made for
  // it.
  ProgramFiles portable;
  portable.settingsFile = dir_ / "gone" / "qvn.ini";
  EXPECT_FALSE(PrepareSettingsFolder(portable)) << "a missing program folder is not made";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));

  ProgramFiles blocked;
  blocked.portable = false;
  // A regular file named "file" stands where a folder is needed, so making dir_/file/quorvane must
  // fail.
  std::ofstream(dir_ / "file") << "x";
  blocked.settingsFile = dir_ / "file" / "quorvane" / "qvn.ini";
  EXPECT_FALSE(PrepareSettingsFolder(blocked));
}

// The runtime folder is taken from XDG_RUNTIME_DIR when the folder is created, so setting it first
// decides where the private folder goes.
TEST_F(PlatformFolders, PrivateTempFoldersGoUnderTheRuntimeFolder) {
  SetRuntimeDir(dir_);
  std::filesystem::path made;
  {
    // Scoped so the folder's destructor runs before the existence check after the block.
    PrivateTempFolder folder;
    made = folder.Path();
    ASSERT_FALSE(made.empty());
    // The private folder is made directly inside the runtime folder, one level deep.
    EXPECT_EQ(made.parent_path(), dir_);
    EXPECT_EQ(Mode(made), 0700u);
  }
  EXPECT_FALSE(std::filesystem::exists(made)) << "removed by its owner";

  // Points the runtime folder at a path that does not exist; a folder must still be made, just
  // somewhere else.
  SetRuntimeDir(dir_ / "missing");
  PrivateTempFolder fallback;
  ASSERT_FALSE(fallback.Path().empty());
  EXPECT_NE(fallback.Path().parent_path(), dir_ / "missing")
      << "a missing runtime folder is skipped";
}

}  // namespace
}  // namespace qv
