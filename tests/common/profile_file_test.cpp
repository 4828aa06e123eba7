/*
 * Tests ProfileFile, which reads and writes section and key values in a profile file that holds
 * CP932 bytes. Each case puts its bytes at path_ with Store() and builds a new ProfileFile, so no
 * state carries over from one case to the next. Reads are compared with a fallback sentinel.
 * Writes are compared with the exact bytes that Stored() returns afterwards. Refused or failing
 * writes must leave both the file and the folder listing as they were.
 */
#include "common/profile_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/leftovers.h"
#include "profile_file_fixture.h"

namespace qv {
namespace {

// One read case: `what` labels the failure message, and `file` is stored byte for byte, including
// the chosen line ends.
struct ReadCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;  // "<fallback>" when the fallback is expected
};

// Only the first section with a matching name is searched, so a key in a later duplicate [Config]
// reads as the fallback. Key names fold ASCII case in lead positions only, so 0x83 0x41 never
// matches 0x83 0x61.
TEST_F(ProfileFileTest, ReadsValuesAsTheProfileFormatDoes) {
  // "\x83\x5D" has "]" as its trail byte; "\x83\x41" and "\x83\x61" are two
  // different characters whose trail bytes differ only in ASCII letter case.
  const std::vector<ReadCase> cases = {
      {"plain", "[Config]\r\nName=abc\r\n", "Config", "Name", "abc"},
      {"names ignore case", "[cONFIG]\r\nNAME=abc\r\n", "Config", "name", "abc"},
      {"blanks around key and value", "[Config]\r\n \tName \t= a b \t\r\n", "Config", "Name",
       "a b"},
      {"blanks in the header", "  [ Config ]  \r\nName=x\r\n", "Config", "Name", "x"},
      {"double quotes removed", "[Config]\r\nName=\"  q  \"\r\n", "Config", "Name", "  q  "},
      {"lone quote kept", "[Config]\r\nName=\"q\r\n", "Config", "Name", "\"q"},
      {"single quotes kept", "[Config]\r\nName='q'\r\n", "Config", "Name", "'q'"},
      {"empty value is not missing", "[Config]\r\nName=\r\n", "Config", "Name", ""},
      {"line without =", "[Config]\r\nName\r\n", "Config", "Name", ""},
      {"value holding =", "[Config]\r\nName=a=b\r\n", "Config", "Name", "a=b"},
      {"first of two keys", "[Config]\r\nName=one\r\nname=two\r\n", "Config", "Name", "one"},
      {"first of two sections", "[Config]\r\nSort=1\r\n[Config]\r\nName=two\r\n", "Config", "Name",
       "<fallback>"},
      {"key of another section", "[Other]\r\nName=x\r\n[Config]\r\nSort=1\r\n", "Config", "Name",
       "<fallback>"},
      {"key before any section", "Name=x\r\n[Config]\r\n", "Config", "Name", "<fallback>"},
      {"missing section", "[Other]\r\nName=x\r\n", "Config", "Name", "<fallback>"},
      {"comment line", "[Config]\r\n;Name=x\r\n", "Config", "Name", "<fallback>"},
      {"LF line ends", "[Config]\nSort=1\nName=lf\n", "Config", "Name", "lf"},
      {"CR line ends", "[Config]\rSort=1\rName=cr\r", "Config", "Name", "cr"},
      {"no final line end", "[Config]\r\nName=last", "Config", "Name", "last"},
      {"CP932 value bytes", "[Config]\r\nName=\x93\x8c\x8b\x9e\x81\x40\r\n", "Config", "Name",
       "\x93\x8c\x8b\x9e\x81\x40"},
      {"] as a trail byte", "[\x83\x5D]\r\nk=v\r\n", "\x83\x5D", "k", "v"},
      {"trail bytes never case-folded", "[Config]\r\n\x83\x41=v\r\n", "Config", "\x83\x61",
       "<fallback>"},
  };
  // A fresh ProfileFile per case after Store(), so no earlier case's contents can answer this one.
  for (const ReadCase& c : cases) {
    Store(c.file);
    EXPECT_EQ(ProfileFile(path_).ReadString(c.section, c.key, "<fallback>"), c.expected) << c.what;
  }
}

// Both readers fall back when the file is absent, and the last check confirms that reading never
// creates the file.
TEST_F(ProfileFileTest, MissingFileReadsAsFallback) {
  const ProfileFile file(path_);
  EXPECT_EQ(file.ReadString("Config", "Name", "dflt"), "dflt");
  EXPECT_EQ(file.ReadInteger("Config", "Sort", 5), 5);
  EXPECT_FALSE(fs::exists(path_));
}

// The limit here is 2047 bytes. Counting starts after the surrounding quotes are removed, and a
// cut never splits a two-byte character.
TEST_F(ProfileFileTest, LongValuesAreCutToWholeCharacters) {
  const std::string a2046(2046, 'a');
  const std::string a2047(2047, 'a');
  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"longer", std::string(3000, 'a'), a2047},
      {"exactly the limit", a2047, a2047},
      {"quotes do not count", "\"" + a2047 + "\"", a2047},
      {"two-byte character across the limit", a2046 + "\x82\xA0" + "b", a2046},
      {"two-byte character ending at the limit", a2046.substr(1) + "\x82\xA0" + "b",
       a2046.substr(1) + "\x82\xA0"},
  };
  for (const Case& c : cases) {
    Store("[Config]\r\nName=" + c.stored + "\r\n");
    const std::string read = ProfileFile(path_).ReadString("Config", "Name", "");
    EXPECT_EQ(read, c.expected) << c.what;
    // The size bound is checked for every case, not only for the cut ones.
    EXPECT_LE(read.size(), ProfileFile::kMaxValueBytes) << c.what;
  }
}

// Decimal takes an optional sign. Hex takes 0x or 0X with no sign and is read as a 32-bit pattern,
// so 0xFFFFFFFF gives -1. 0x100000000 and 2147483648 overflow and fall back.
TEST_F(ProfileFileTest, ReadsIntegers) {
  // No accepted case parses to -77, so an expected value equal to kFallback marks exactly the
  // rejected inputs.
  constexpr int kFallback = -77;
  struct Case {
    std::string stored;
    int expected;
  };
  const std::vector<Case> cases = {
      {"12", 12},
      {"-3", -3},
      {"+4", 4},
      {"007", 7},
      {" 7 ", 7},
      {"\"5\"", 5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0x7FFFFFFF", INT_MAX},
      {"0xFFFFFFFF", -1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"0x", kFallback},
      {"0xG", kFallback},
      {"0x-1", kFallback},
      {"0x100000000", kFallback},
      {"2147483648", kFallback},
      {"", kFallback},
      {"abc", kFallback},
      {"12abc", kFallback},
      {"1 2", kFallback},
      {"+-3", kFallback},
      {"-", kFallback},
      {"1.5", kFallback},
      {"\xEF\xBC\x91", kFallback},  // full-width 1 (UTF-8)
  };
  for (const Case& c : cases) {
    Store("[Config]\r\nSort=" + c.stored + "\r\n");
    EXPECT_EQ(ProfileFile(path_).ReadInteger("Config", "Sort", kFallback), c.expected)
        << "stored: [" << c.stored << "]";
    // ReadNumber is empty exactly when ReadInteger returns the fallback.
    EXPECT_EQ(ProfileFile(path_).ReadNumber("Config", "Sort").has_value(), c.expected != kFallback)
        << "stored: [" << c.stored << "]";
  }
}

struct WriteCase {
  const char* what;
  // `after` is the whole file, compared byte for byte.
  std::optional<std::string> before;  // nullopt: no file
  std::string key;
  std::string value;
  std::string after;
};

// An updated line becomes key=value with no blanks, keeping the key's existing spelling, as in
// "name=new". Lines the code adds use CRLF even in an LF file. A new key goes after the last key
// of its section, ahead of comments and blank lines. A last line without a line end gets CRLF
// before anything is appended.
TEST_F(ProfileFileTest, WritesChangeOnlyTheirOwnLine) {
  const std::vector<WriteCase> cases = {
      {"missing file is created", std::nullopt, "Name", "abc", "[Config]\r\nName=abc\r\n"},
      {"empty file", "", "Name", "abc", "[Config]\r\nName=abc\r\n"},
      {"empty value", std::nullopt, "Name", "", "[Config]\r\nName=\r\n"},
      {"value updated in place, other lines kept byte for byte",
       "; head\n[Config]\n  name =  old \nSort=1\n[Other]\nName=x\n", "Name", "new",
       "; head\n[Config]\nname=new\nSort=1\n[Other]\nName=x\n"},
      {"section and key found ignoring case", "[CONFIG]\r\nNAME=a\r\n", "Name", "b",
       "[CONFIG]\r\nNAME=b\r\n"},
      {"key added after the last key of its section",
       "[Config]\r\nName=a\r\n; note\r\n\r\n[Other]\r\nX=1\r\n", "Sort", "2",
       "[Config]\r\nName=a\r\nSort=2\r\n; note\r\n\r\n[Other]\r\nX=1\r\n"},
      {"key added below a header without keys", "[Config]\n[Other]\nX=1\n", "Sort", "2",
       "[Config]\nSort=2\r\n[Other]\nX=1\n"},
      {"key added after a last line without line end", "[Config]\r\nName=a", "Sort", "2",
       "[Config]\r\nName=a\r\nSort=2\r\n"},
      {"missing section appended", "[Other]\r\nX=1\r\n", "Name", "abc",
       "[Other]\r\nX=1\r\n[Config]\r\nName=abc\r\n"},
      {"missing section after a last line without line end", "[Other]\nX=1", "Name", "abc",
       "[Other]\nX=1\r\n[Config]\r\nName=abc\r\n"},
      {"CP932 bytes written and kept as they are", "[Config]\r\nArea=\x83\x5C\r\n", "Name",
       "\x81\x40\x93\x8c", "[Config]\r\nArea=\x83\x5C\r\nName=\x81\x40\x93\x8c\r\n"},
  };
  for (const WriteCase& c : cases) {
    // The previous case's file is removed first; otherwise a case whose `before` is nullopt would
    // start from leftover contents.
    fs::remove(path_);
    if (c.before) Store(*c.before);
    // Every case here must succeed, since a refusal would leave `after` unreached.
    EXPECT_TRUE(ProfileFile(path_).WriteString("Config", c.key, c.value)) << c.what;
    EXPECT_EQ(Stored(), c.after) << c.what;
  }
}

// One object is reused across writes. The second Sort write replaces its line in place, so Sort
// keeps its place before SelCheck and holds 7, not -1.
TEST_F(ProfileFileTest, WrittenValuesReadBack) {
  ProfileFile file(path_);
  ASSERT_TRUE(file.WriteString("Config", "Name", "\x93\x8c\x8b\x9e"));
  ASSERT_TRUE(file.WriteInteger("Config", "Sort", -1));
  ASSERT_TRUE(file.WriteInteger("Config", "SelCheck", 1));
  ASSERT_TRUE(file.WriteInteger("Config", "Sort", 7));
  EXPECT_EQ(Stored(), "[Config]\r\nName=\x93\x8c\x8b\x9e\r\nSort=7\r\nSelCheck=1\r\n");
  EXPECT_EQ(file.ReadString("Config", "Name", ""), "\x93\x8c\x8b\x9e");
  EXPECT_EQ(file.ReadInteger("Config", "Sort", 0), 7);
}

// Values with CR or LF, a key holding '=', a section holding ']', and an empty key or section are
// all refused before the file is touched.
TEST_F(ProfileFileTest, RefusedWritesLeaveTheFileAlone) {
  const std::string before = "[Config]\r\nName=a\r\n";
  Store(before);
  ProfileFile file(path_);
  EXPECT_FALSE(file.WriteString("Config", "Name", "two\r\nlines"));
  EXPECT_FALSE(file.WriteString("Config", "Name", "two\nlines"));
  EXPECT_FALSE(file.WriteString("Config", "Na=me", "x"));
  EXPECT_FALSE(file.WriteString("Con]fig", "Name", "x"));
  EXPECT_FALSE(file.WriteString("Config", "", "x"));
  EXPECT_FALSE(file.WriteString("", "Name", "x"));
  EXPECT_EQ(Stored(), before);

  // A missing folder, or a "folder" that is really the file path_, makes the write fail. The
  // listing then shows that neither attempt left a temporary in dir_.
  EXPECT_FALSE(ProfileFile(dir_ / "no-such-folder" / "qvn.ini").WriteString("Config", "Name", "x"));
  EXPECT_FALSE(ProfileFile(path_ / "qvn.ini").WriteString("Config", "Name", "x"));  // under a file
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"qvn.ini"});
}

// A writer ended between making its temporary and the rename leaves the
// temporary; the next write removes it, and leaves a running writer's.
TEST_F(ProfileFileTest, AWriteRemovesTheTemporaryOfAnEndedWriter) {
  // The stale temporary carries a process number other than ThisProcess(), and the running one
  // carries ThisProcess(). The write must tell them apart by that number.
  const fs::path stale = dir_ / TemporaryName("qvn.ini", 2147483000, 3);
  const fs::path running = dir_ / TemporaryName("qvn.ini", ThisProcess(), 999);
  std::ofstream(stale, std::ios::binary) << "[Config]\r\nName=ha";
  std::ofstream(running, std::ios::binary) << "[Config]\r\n";
  ASSERT_TRUE(ProfileFile(path_).WriteString("Config", "Name", "b"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  // The stale temporary's half-written contents do not reach the result.
  EXPECT_EQ(Stored(), "[Config]\r\nName=b\r\n");
}

TEST_F(ProfileFileTest, AReadOnlyFileIsNotReplaced) {
  const std::string before = "[Config]\r\nName=a\r\n";
  Store(before);
  // Read permission only, for every class of user, so replacing the file must be refused.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(ProfileFile(path_).WriteString("Config", "Name", "b"));
  EXPECT_EQ(Stored(), before);
  // A refused replacement leaves no temporary beside the file.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"qvn.ini"});
  // The EXPECTs above do not return early, so write permission is always restored before the test
  // ends.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);  // so it can go
}

// The folder takes no new file but qvn.ini itself is writable: the write
// still reaches the file. Runs in a child that, under root (whom no folder
// refuses), becomes an ordinary user first.

}  // namespace
}  // namespace qv
