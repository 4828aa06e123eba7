// What a run ended by force left beside its output: what the next run on it
// removes, and what it leaves.
#include "job/run_leftovers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/leftovers.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(RunLeftovers, TheWorkbookBeingMadeAndStaleTemporariesGoAndNothingElse) {
  const auto dir = test::MakeTempDir("run-leftovers");
  const std::filesystem::path output = dir / Utf8Path("一覧.xlsx");
  const std::filesystem::path changes = dir / Utf8Path("一覧.changes.csv");
  const std::filesystem::path temporary =
      dir / Utf8Path(TemporaryName("一覧.changes.csv", 2147483000, 0));
  struct Case {
    const char* what;
    std::string made;  // what is at 一覧.xlsx.new
    bool removed;
  } cases[] = {
      {"nothing written yet", "", true},
      {"part of an archive", "PK\x03\x04 and so on", true},
      {"a file of the user's", "my notes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(NewFileOf(output), std::ios::binary) << c.made;
    std::ofstream(temporary, std::ios::binary) << "half the changes";
    std::ofstream(changes, std::ios::binary) << "the changes";
    EXPECT_EQ(RemoveRunLeftovers(output, {changes}), c.removed ? 2 : 1);
    EXPECT_EQ(std::filesystem::exists(NewFileOf(output)), !c.removed);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_TRUE(std::filesystem::exists(changes));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
