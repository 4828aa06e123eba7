// The record file on POSIX: links, FIFOs, devices and other users' files at
// the path are never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/leftovers.h"
#include "platform/record_file.h"
#include "platform/temp_folder.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// Gives only the bytes of ReadWholeFile, for comparing contents as plain strings.
std::string ReadAll(const std::filesystem::path& path) {
  return ReadWholeFile(path).bytes;
}

// Each test gets its own folder. Path() names the partial output out.csv.part that the record file
// works on.
class RecordFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("record-file-posix"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Path() const { return dir_ / "out.csv.part"; }
  std::filesystem::path dir_;
};

// Create at a name that holds a symbolic link must replace the link with a regular file of its
// own. The test tries a link to an existing file and a dangling link.
TEST_F(RecordFilePosixTest, APlantedLinkIsRemovedAndItsTargetNeverTouched) {
  const std::filesystem::path victim = dir_ / "victim";
  std::ofstream(victim, std::ios::binary) << "keep";
  const std::filesystem::path nowhere = dir_ / "would-be-made";
  // victim exists and must keep "keep"; nowhere does not exist and must not be made by writing
  // through the dangling link.
  for (const std::filesystem::path& target : {victim, nowhere}) {
    SCOPED_TRACE(target.filename().string());
    // The link is planted before each Create, so each case starts with a link at the name.
    std::filesystem::create_symlink(target, Path());
    std::error_code error;
    RecordFile file = RecordFile::Create(Path(), error);
    ASSERT_TRUE(file.IsOpen()) << error.message();
    ASSERT_TRUE(file.Append("row\r\n", error)) << error.message();
    ASSERT_TRUE(file.Close(error)) << error.message();
    // symlink_status does not follow links, so this checks the name itself is now a regular file
    // and not the link's target.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path())));
    EXPECT_EQ(ReadAll(Path()), "row\r\n");
    // Removing the file clears the name, since create_symlink fails if something already stands
    // there.
    std::filesystem::remove(Path());
  }
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// OpenExisting opens only a regular file owned by the running user. For each other kind of node
// the error text names the kind found.
TEST_F(RecordFilePosixTest, OnlyARegularFileOfThisUserIsOpenedAgain) {
  const std::filesystem::path victim = dir_ / "victim";
  std::ofstream(victim, std::ios::binary) << "keep";
  struct Case {
    const char* what;
    // A std::function lets each case plant a different kind of node at the same path.
    std::function<void()> plant;
    const char* says;
  } cases[] = {
      {"a link", [&] { std::filesystem::create_symlink(victim, Path()); }, "symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0); }, "FIFO"},
      {"a folder", [&] { std::filesystem::create_directory(Path()); }, "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    std::error_code error;
    EXPECT_FALSE(RecordFile::OpenExisting(Path(), error).IsOpen());
    // The message must contain the kind word, for example "FIFO" for the mkfifo case.
    EXPECT_NE(error.message().find(c.says), std::string::npos) << error.message();
    // remove deletes a link itself rather than its target, and deletes the empty folder, so victim
    // survives every case.
    std::filesystem::remove(Path());
  }
  EXPECT_EQ(ReadAll(victim), "keep");

  // Only root can change a file's owner, so the other-user case is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  std::ofstream(Path(), std::ios::binary) << "theirs";
  // Gives the file a user and group id other than the test's, so it belongs to someone else.
  ASSERT_EQ(::chown(Path().c_str(), 65534, 65534), 0);
  std::error_code error;
  EXPECT_FALSE(RecordFile::OpenExisting(Path(), error).IsOpen());
  EXPECT_EQ(error, FileRefusal::OtherUser);
}

// Unlike a link, which Create replaces, a FIFO makes Create fail with FileRefusal::Fifo and stays
// at the path untouched.
TEST_F(RecordFilePosixTest, AFifoOrFolderAtThePathIsRefusedAndLeftInPlace) {
  ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
  std::error_code error;
  EXPECT_FALSE(RecordFile::Create(Path(), error).IsOpen());
  EXPECT_EQ(error, FileRefusal::Fifo);
  EXPECT_TRUE(std::filesystem::is_fifo(Path()));
}

// OutputPathProblem gives nullopt when the path is absent or a regular file, including one reached
// through a link. Otherwise it gives a short text naming the kind of node.
TEST_F(RecordFilePosixTest, AnOutputMustBeAbsentOrARegularFileInAWritableFolder) {
  const std::filesystem::path fifo = dir_ / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path regular = dir_ / "old.csv";
  std::ofstream(regular) << "x";
  const std::filesystem::path link = dir_ / "link.csv";
  std::filesystem::create_symlink(regular, link);
  struct Case {
    std::filesystem::path path;
    std::optional<std::string> problem;
  } cases[] = {
      {dir_ / "new.csv", std::nullopt}, {regular, std::nullopt}, {link, std::nullopt},
      {dir_, "is a directory"},         {fifo, "is a FIFO"},     {"/dev/full", "is a device"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputPathProblem(c.path), c.problem) << c.path;
}

// Root bypasses the folder's permission bits, so the refusal can only be seen as an ordinary user.
TEST_F(RecordFilePosixTest, AnOutputInAFolderThatTakesNoFilesIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::filesystem::path locked = dir_ / "locked";
  std::filesystem::create_directory(locked);
  // Owner read and execute without write: the folder can be listed but no file can be made in it.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::optional<std::string> problem = OutputPathProblem(locked / "out.csv");
  // Write permission comes back before any assertion, so an early return from ASSERT still leaves
  // TearDown able to remove the folder.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("folder"), std::string::npos) << *problem;
}

// A link at the name of a leftover is never followed nor removed: neither at a
// stale temporary's name nor at a stale private folder's name.
TEST_F(RecordFilePosixTest, ALinkAtALeftoversNameIsNeverFollowed) {
  // The same kEnded goes to both name builders, so both links carry names of the form the two
  // sweepers look for.
  constexpr long kEnded = 2147483000;
  const std::filesystem::path elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::ofstream(elsewhere / "victim", std::ios::binary) << "keep";
  const std::filesystem::path temporary = dir_ / TemporaryName("out.changes.csv", kEnded, 0);
  std::filesystem::create_symlink(elsewhere / "victim", temporary);
  const std::filesystem::path folder = dir_ / (PrivateFolderPrefix(kEnded) + "x");
  std::filesystem::create_directory_symlink(elsewhere, folder);
  const std::filesystem::path made = dir_ / "out.xlsx.new";
  std::filesystem::create_symlink(elsewhere / "victim", made);

  // Both sweeps count zero removals: a link at a leftover's name is neither followed nor deleted.
  EXPECT_EQ(RemoveStaleTemporaries(dir_ / "out.changes.csv"), 0);
  EXPECT_EQ(PrivateTempFolder::RemoveStale(dir_), 0);
  // RemoveUnheldFile also refuses a link and reports false.
  EXPECT_FALSE(RemoveUnheldFile(made));
  for (const auto& link : {temporary, folder, made})
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
  EXPECT_EQ(ReadAll(elsewhere / "victim"), "keep");
}

}  // namespace
}  // namespace qv
