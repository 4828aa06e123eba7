#include "common/page_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(SplitPageLines, CutsAtEveryKindOfLineEndLikeAStringList) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Checks that page bytes are split into lines the way a string list splits them, and that
  // loading a page file fills such a list or empties it when the file is missing.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"a\r\n\0b\r\nc"s, {"a"}},
      {"\0a"s, {}},
  };
  for (const Case& c : cases) {
    // A final line end adds no empty line, a CR LF pair counts as one end while CR CR LF leaves an
    // empty line between, and a NUL byte ends the text, so "a\r\n\0b" gives only "a".
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(SplitPageLines(c.bytes), c.lines);
  }
}

TEST(LoadPageLines, ReadsThePageFileAndEmptiesTheListWithoutOne) {
  const std::filesystem::path file = test::UniqueTempPath("qv_page_lines_");
  std::vector<std::string> lines = {"earlier page"};

  std::filesystem::remove(file);
  EXPECT_FALSE(LoadPageLines(file, lines));
  EXPECT_TRUE(lines.empty());

  std::ofstream(file, std::ios::binary) << "<tr>\r\n<td>\x93\x8c</td>\r\n";
  EXPECT_TRUE(LoadPageLines(file, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"<tr>", "<td>\x93\x8c</td>"}));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qv
