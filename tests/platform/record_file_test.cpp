// The record file on every system: a record that does not go in whole is
// taken back, a file is reopened at its last whole record, and a held file is
// refused to everyone else.
#include "platform/record_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "support/filling_file.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  return ReadWholeFile(path).bytes;
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("record-file"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Path() const { return dir_ / "out.csv.part"; }
  std::filesystem::path dir_;
};

TEST_F(RecordFileTest, ARecordThatFailsInTheMiddleIsTakenBack) {
  const std::string header = "\"h1\",\"h2\"\r\n";
  const std::string row = "\"a\",\"b\"\r\n";
  const std::string longRow = "\"" + std::string(100, 'x') + "\",\"y\"\r\n";
  // Room for the header, one row and five bytes more: the long row's first
  // write puts five bytes in, its second write fails.
  RecordFile file = test::FillingRecordFile(Path(), header.size() + row.size() + 5);
  ASSERT_TRUE(file.IsOpen());
  std::error_code error;
  ASSERT_TRUE(file.Append(header, error)) << error.message();
  ASSERT_TRUE(file.Append(row, error)) << error.message();

  EXPECT_FALSE(file.Append(longRow, error));
  EXPECT_EQ(error, std::errc::no_space_on_device);
  EXPECT_EQ(file.ReadAll(error), header + row) << "the cut row was taken back";

  // The next record goes on from the last whole one.
  ASSERT_TRUE(file.Append("\"c\"\r\n", error)) << error.message();
  ASSERT_TRUE(file.Close(error)) << error.message();
  EXPECT_EQ(ReadAll(Path()), header + row + "\"c\"\r\n");
}

TEST_F(RecordFileTest, AReopenedFileKeepsItsWholeRecordsAndGoesOn) {
  const std::string whole = "\"h\"\r\n\"1\"\r\n";
  WriteAll(Path(), whole + "\"2 cut sh");
  std::error_code error;
  {
    RecordFile file = RecordFile::OpenExisting(Path(), error);
    ASSERT_TRUE(file.IsOpen()) << error.message();
    EXPECT_EQ(file.ReadAll(error), whole + "\"2 cut sh");
  }
  RecordFile file = RecordFile::Reopen(Path(), whole.size(), error);
  ASSERT_TRUE(file.IsOpen()) << error.message();
  ASSERT_TRUE(file.Append("\"2\"\r\n", error)) << error.message();
  ASSERT_TRUE(file.Close(error)) << error.message();
  EXPECT_EQ(ReadAll(Path()), whole + "\"2\"\r\n");
}

TEST_F(RecordFileTest, AHeldFileIsRefusedToEveryoneElseAndLeftAsItIs) {
  std::error_code error;
  RecordFile held = RecordFile::Create(Path(), error);
  ASSERT_TRUE(held.IsOpen()) << error.message();
  ASSERT_TRUE(held.Append("mine\r\n", error)) << error.message();

  EXPECT_TRUE(FileHeldElsewhere(Path()));
  std::error_code second;
  EXPECT_FALSE(RecordFile::Create(Path(), second).IsOpen());
  EXPECT_EQ(second, FileRefusal::InUse);
  std::error_code resumed;
  EXPECT_FALSE(RecordFile::OpenExisting(Path(), resumed).IsOpen());
  EXPECT_EQ(resumed, FileRefusal::InUse);
  EXPECT_EQ(held.ReadAll(error), "mine\r\n") << "nothing touched";

  // The run renames its file while it still holds it, then lets it go.
  const std::filesystem::path done = dir_ / "out.csv";
  WriteAll(done, "yesterday");
  std::error_code renamed;
  std::filesystem::rename(Path(), done, renamed);
  EXPECT_FALSE(renamed) << renamed.message();
  ASSERT_TRUE(held.Close(error)) << error.message();
  EXPECT_EQ(ReadAll(done), "mine\r\n");
  EXPECT_FALSE(FileHeldElsewhere(done));
}

TEST_F(RecordFileTest, AStaleFileIsReplacedByANewEmptyOne) {
  WriteAll(Path(), "an earlier run's rows\r\n");
  std::error_code error;
  RecordFile file = RecordFile::Create(Path(), error);
  ASSERT_TRUE(file.IsOpen()) << error.message();
  EXPECT_EQ(file.ReadAll(error), "");
  ASSERT_TRUE(file.Append("new\r\n", error)) << error.message();
  ASSERT_TRUE(file.Close(error)) << error.message();
  EXPECT_EQ(ReadAll(Path()), "new\r\n");
}

TEST_F(RecordFileTest, AFolderIsNeitherReplacedNorOpened) {
  std::filesystem::create_directory(Path());
  std::error_code error;
  EXPECT_FALSE(RecordFile::Create(Path(), error).IsOpen());
  EXPECT_EQ(error, FileRefusal::Directory) << error.message();
  EXPECT_FALSE(RecordFile::OpenExisting(Path(), error).IsOpen());
  EXPECT_TRUE(std::filesystem::is_directory(Path()));
  EXPECT_EQ(OutputPathProblem(Path()), "is a directory");
  EXPECT_EQ(OutputPathProblem(dir_ / "absent.csv"), std::nullopt);
  EXPECT_NE(OutputPathProblem(dir_ / "no-folder" / "out.csv"), std::nullopt);
}

}  // namespace
}  // namespace qv
