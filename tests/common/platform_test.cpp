// The system services every system provides: files by any name, the program's
// folder and the private temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/program_files.h"
#include "platform/program_folder.h"
#include "platform/temp_folder.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A folder and file name outside ASCII and outside any ANSI code page but 932.
fs::path JapanesePath(const fs::path& folder) {
  return folder / fs::path(u8"検索結果 ☆") / fs::path(u8"東京都.ini");
}

TEST(PlatformFiles, JapaneseNamesWorkForEveryFileOperation) {
  const fs::path dir = test::MakeTempDir("qv-platform-");
  const fs::path path = JapanesePath(dir);
  fs::create_directory(path.parent_path());

  FileBytes missing = ReadWholeFile(path);
  EXPECT_FALSE(missing.readable);
  EXPECT_TRUE(missing.missing);

  ASSERT_TRUE(ReplaceFileContents(path, "[Config]\r\n"));
  ASSERT_TRUE(ReplaceFileContents(path, std::string("a\0b", 3)));
  FileBytes read = ReadWholeFile(path);
  EXPECT_TRUE(read.readable);
  EXPECT_EQ(read.bytes, std::string("a\0b", 3));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left";

  {
    UniqueCFile file = OpenCFile(path, "ab");
    ASSERT_TRUE(file);
    std::fputs("\r\n", file.get());
  }
  EXPECT_EQ(ReadWholeFile(path).bytes, std::string("a\0b\r\n", 5));
  EXPECT_FALSE(ReplaceFileContents(dir / "no-folder" / "x.ini", "x"));
  fs::remove_all(dir);
}

TEST(PlatformFolders, ProgramFolderHoldsTheRunningProgram) {
  const fs::path folder = ProgramFolder();
  EXPECT_TRUE(folder.is_absolute());
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found = found || entry.path().stem() == "qv_platform_test";
  }
  EXPECT_TRUE(found) << folder;
}

// The per-user settings folder (%APPDATA%\Quorvane, ~/.config/quorvane) is
// made with its parents when the settings are first written; a program
// folder that has gone is not.
TEST(PlatformFolders, ThePerUserSettingsFolderIsMadeWhenMissing) {
  const fs::path dir = test::MakeTempDir("qv-settings-");
  ProgramFiles perUser;
  perUser.portable = false;
  perUser.settingsFile = dir / "AppData" / "Roaming" / "Quorvane" / "qvn.ini";
  EXPECT_TRUE(PrepareSettingsFolder(perUser));
  EXPECT_TRUE(fs::is_directory(dir / "AppData" / "Roaming" / "Quorvane"));
  EXPECT_TRUE(PrepareSettingsFolder(perUser)) << "an existing folder is fine";

  ProgramFiles portable;
  portable.settingsFile = dir / "gone" / "qvn.ini";
  EXPECT_FALSE(PrepareSettingsFolder(portable));
  EXPECT_FALSE(fs::exists(dir / "gone"));
  fs::remove_all(dir);
}

TEST(PlatformFolders, PrivateTempFolderIsFreshAndGoesWithItsOwner) {
  fs::path kept;
  {
    PrivateTempFolder first;
    PrivateTempFolder second;
    ASSERT_FALSE(first.Path().empty());
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_TRUE(fs::is_directory(first.Path()));
    EXPECT_TRUE(fs::is_empty(first.Path()));
    std::ofstream(first.Path() / "tmp.dat") << "page";
    kept = first.Path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace qv
