// What a process ended by force leaves, on every system (under Wine for
// Windows): the names that tell its maker, and the sweeps that remove only
// what a process that has ended left.
#include "platform/leftovers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/temp_folder.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A process number no system hands out (above Linux's largest and far above
// Windows' usual), so its process has "ended".
constexpr long kEnded = 2147483000;

void Touch(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << "x";
}

TEST(Leftovers, NamesTellTheirMakerAndNothingElseDoes) {
  const std::string target = "東京 一覧.changes.csv";
  EXPECT_EQ(TemporaryOwner(TemporaryName(target, 4321, 7), target), 4321);
  EXPECT_EQ(PrivateFolderOwner(PrivateFolderPrefix(4321) + "a1B2c3"), 4321);
  for (const char* other :
       {".東京 一覧.changes.csv.4321.tmp", ".東京 一覧.changes.csv.x.7.tmp",
        ".東京 一覧.changes.csv.4321.7.tmp.bak", "東京 一覧.changes.csv.4321.7.tmp",
        ".東京.changes.csv.4321.7.tmp", ".東京 一覧.changes.csv.0.7.tmp"}) {
    EXPECT_FALSE(TemporaryOwner(other, target)) << other;
  }
  for (const char* other : {"quorvane-a1B2c3", "quorvane-12-", "quorvane--x", "other-12-x"})
    EXPECT_FALSE(PrivateFolderOwner(other)) << other;
  EXPECT_FALSE(ProcessEnded(ThisProcess()));
  EXPECT_TRUE(ProcessEnded(kEnded));
}

// Beside a file replaced whole: only a temporary of that file whose maker has
// ended goes.
TEST(Leftovers, TemporariesOfEndedProcessesAreRemovedAndNothingElse) {
  const fs::path dir = test::MakeTempDir("leftovers");
  const fs::path target = dir / Utf8Path("東京.changes.csv");
  const fs::path stale = dir / Utf8Path(TemporaryName("東京.changes.csv", kEnded, 0));
  const fs::path running = dir / Utf8Path(TemporaryName("東京.changes.csv", ThisProcess(), 0));
  const fs::path ofAnother = dir / Utf8Path(TemporaryName("大阪.changes.csv", kEnded, 0));
  const fs::path folder = dir / Utf8Path(TemporaryName("東京.changes.csv", kEnded, 1));
  for (const fs::path& file : {target, stale, running, ofAnother}) Touch(file);
  fs::create_directory(folder);

  EXPECT_EQ(RemoveStaleTemporaries(target), 1);
  EXPECT_FALSE(fs::exists(stale));
  for (const fs::path& kept : {target, running, ofAnother, folder})
    EXPECT_TRUE(fs::exists(kept)) << PathUtf8(kept.filename());
  fs::remove_all(dir);
}

// A file a run still holds stays; once let go it is removed.
TEST(Leftovers, AFileAnotherRunHoldsStays) {
  const fs::path dir = test::MakeTempDir("leftovers");
  const fs::path made = dir / "out.xlsx.new";
  std::error_code error;
  RecordFile held = RecordFile::Create(made, error);
  ASSERT_TRUE(held.IsOpen()) << error.message();
  EXPECT_FALSE(RemoveUnheldFile(made));
  EXPECT_TRUE(fs::exists(made));
  held = RecordFile();
  EXPECT_TRUE(RemoveUnheldFile(made));
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(RemoveUnheldFile(dir)) << "a folder is not a file";
  EXPECT_TRUE(fs::exists(dir));
  fs::remove_all(dir);
}

// Private folders of processes that have ended go with what they hold;
// a running process's, and a folder of the old name without a process
// number, stay.
TEST(Leftovers, PrivateFoldersOfEndedProcessesAreRemoved) {
  const fs::path base = test::MakeTempDir("leftovers");
  const fs::path stale = base / (PrivateFolderPrefix(kEnded) + "abc");
  const fs::path running = base / (PrivateFolderPrefix(ThisProcess()) + "abc");
  const fs::path unknown = base / "quorvane-abc";
  for (const fs::path& folder : {stale, running, unknown}) {
    fs::create_directory(folder);
    Touch(folder / "tmp.dat");
  }
  EXPECT_EQ(PrivateTempFolder::RemoveStale(base), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running / "tmp.dat"));
  EXPECT_TRUE(fs::exists(unknown / "tmp.dat"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace qv
