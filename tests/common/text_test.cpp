// Line routines on CP932 text. Cases are written in UTF-8 and converted, so a
// case reads as the page would show it.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"

namespace qv {
namespace {

// "モ" is 0x83 0x82 and "メ" is 0x83 0x81: their trail bytes followed by "P" or
// "@" spell a full-width digit one (0x82 0x50) or space (0x81 0x40) to a byte scan.
const std::string kMoP = "\x83\x82P";
const std::string kMeAt = "\x83\x81@";

struct Case {
  std::string input;  // UTF-8 unless noted
  std::string expected;
};

TEST(StripTags, RemovesEachTagUpToItsFirstClosingBracket) {
  const std::vector<Case> cases = {
      {"", ""},
      {"<br />", ""},
      {"abc", "abc"},
      {"<p>よみ</p>名前", "よみ名前"},
      {"x>y", "x>y"},
      {"<td>株式会社<br />東京</td>", "株式会社東京"},
      {"a<b<c>d", "ad"},
      {"1 < 2", "1 < 2"},
      {"a<b>c<d", "ac<d"},
      {"<td> 3&nbsp;</td>", " 3&nbsp;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(StripTags(Cp932(c.input)), Cp932(c.expected));
  }
}

TEST(SplitText, AppendsNonEmptyPiecesBetweenDelimiters) {
  struct SplitCase {
    std::string text;
    std::string delimiter;
    std::vector<std::string> pieces;
  };
  const std::vector<SplitCase> cases = {
      {"A</p>B", "</p>", {"A", "B"}},
      {"</p>A</p></p>B</p>", "</p>", {"A", "B"}},
      {"A", "</p>", {"A"}},
      {"A</p>", "</p>", {"A"}},
      {"</p>", "</p>", {}},
      {"", "</p>", {}},
      {"A</p>B", "", {"A</p>B"}},
      {"<td><p>カナ</p>漢字</td>", "</p>", {"<td><p>カナ", "漢字</td>"}},
      {"〒100-0001<br />東京都千代田区", "<br />", {"〒100-0001", "東京都千代田区"}},
      {" a <br /> b ", "<br />", {" a ", " b "}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.delimiter);
    std::vector<std::string> list;
    SplitText(Cp932(c.text), c.delimiter, list);
    std::vector<std::string> expected;
    for (const std::string& piece : c.pieces) expected.push_back(Cp932(piece));
    EXPECT_EQ(list, expected);
  }
}

TEST(SplitText, KeepsWhatTheListAlreadyHeld) {
  std::vector<std::string> list = {"old"};
  SplitText("</p>", "</p>", list);
  SplitText("x</p>y", "</p>", list);
  EXPECT_EQ(list, (std::vector<std::string>{"old", "x", "y"}));
}

TEST(NarrowDigits, NarrowsOnlyFullWidthDigitsMinusAndSpace) {
  const std::vector<Case> cases = {
      {"東京都千代田区１－２－３", "東京都千代田区1-2-3"},
      {"０１２３４５６７８９", "0123456789"},
      {"　ビル　", " ビル "},
      {"ー‐Ａａｱ", "ー‐Ａａｱ"},  // long-vowel mark, hyphen, Latin, half-width kana stay
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(NarrowDigits(Cp932(c.input)), Cp932(c.expected));
  }
}

TEST(NarrowDigits, IgnoresPatternsThatStartOnATrailByte) {
  EXPECT_EQ(NarrowDigits(kMoP), kMoP);
  EXPECT_EQ(NarrowDigits(kMeAt), kMeAt);
  EXPECT_EQ(NarrowDigits(kMoP + Cp932("１")), kMoP + "1");
}

TEST(Trim, RemovesControlBytesAndSpacesButNotTheFullWidthSpace) {
  const std::vector<Case> cases = {
      {"　abc　", "　abc　"},
      {" \t\r\nabc \x01\x7f", "abc \x01\x7f"},
      {" a b ", "a b"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Trim(Cp932(c.input)), Cp932(c.expected));
  }
}

TEST(CellText, TrimsStripsAndTrimsAgain) {
  const std::vector<Case> cases = {
      {"　 <td class=x>　東京都 </td>", "　 　東京都"},
      {"\t<td> 株式会社 </td>\r", "株式会社"},
      {"<td></td>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CellText(Cp932(c.input)), Cp932(c.expected));
  }
}

TEST(FindText, MatchesOnlyAtCharacterBoundaries) {
  EXPECT_EQ(FindText(kMoP, "\x82P"), std::string::npos);
  EXPECT_EQ(FindText("x" + kMoP, "P"), 3u);
  EXPECT_EQ(FindText(Cp932("検索結果：12件"), Cp932("：")), 8u);
  EXPECT_EQ(FindText("a'b'c", "'", 2), 3u);
  EXPECT_EQ(FindText("abc", ""), std::string::npos);
  EXPECT_TRUE(ContainsText(Cp932("検索結果：12件"), Cp932("件")));
  EXPECT_FALSE(ContainsText(kMeAt, "\x81@"));
}

TEST(FindText, IgnoringCaseFoldsOneByteCharactersOnly) {
  EXPECT_EQ(FindTextNoCase("x<TD>y", "<td>"), 1u);
  EXPECT_TRUE(EqualsNoCase("Failure", "fAILURE"));
  EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
  // ア is 0x83 0x41 and ヂ 0x83 0x61: their trail bytes are "A" and "a".
  EXPECT_FALSE(EqualsNoCase(Cp932("ア"), Cp932("ヂ")));
  EXPECT_EQ(FindTextNoCase(Cp932("ヂ"), Cp932("ア")), std::string::npos);
}

TEST(ReplaceAllNoCase, ReplacesLeftToRightWithoutOverlap) {
  EXPECT_EQ(ReplaceAllNoCase("<TD>a</Td><td>", "<td>", ""), "a</Td>");
  EXPECT_EQ(ReplaceAllNoCase("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAllNoCase("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllNoCase(kMoP, "\x82p", "1"), kMoP);
}

TEST(CharSlice, CountsCharactersNotBytes) {
  struct SliceCase {
    std::string text;
    std::size_t first;
    std::size_t count;
    std::string expected;
  };
  const std::vector<SliceCase> cases = {
      {"<p style=\"x\">", 2, 3, "p s"},
      {"検索結果：", 2, 3, "索結果"},
      {"ｱｲｳ", 2, 1, "ｲ"},
      {"<H2>", 2, 2, "H2"},
      {"ab", 2, 3, "b"},
      {"ab", 5, 1, ""},
      {"", 1, 3, ""},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CharSlice(Cp932(c.text), c.first, c.count), Cp932(c.expected));
  }
  // A lead byte without a trail byte is a character of its own.
  EXPECT_EQ(CharSlice("\x81<td>", 2, 3), "<td");
}

// Byte strings, not UTF-8: each case is how a page could carry it.
TEST(ReplaceInvalidCp932, ReplacesOnlyBytesNoCp932ReaderCanPairUp) {
  struct ByteCase {
    std::string text;
    std::string replaced;  // with "?"
    std::size_t count;
  };
  const std::string tokyo = Cp932("東京");
  const std::vector<ByteCase> cases = {
      {tokyo, tokyo, 0},
      {"\xB1\xDF abc", "\xB1\xDF abc", 0},         // half-width katakana, ASCII
      {"\x85\x40\x82\xA0", "\x85\x40\x82\xA0", 0},  // pairs the code page leaves unassigned
      {tokyo + "\x82", tokyo + "?", 1},              // a lead byte at the end
      {"\x82<td>", "?<td>", 1},                      // ... before a tag
      {"\x81 \x81\"\x81,", "? ?\"?,", 3},           // ... before a space, a quote, a comma
      {"\x82\x82\x82", "\x82\x82?", 1},              // a pair, then a lone lead byte
      {"\x80\xA0\xFD\xFE\xFF", "?????", 5},          // bytes that start no character
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::size_t count = 7;
    EXPECT_EQ(ReplaceInvalidCp932(c.text, "?", &count), c.replaced);
    EXPECT_EQ(count, 7 + c.count);
    EXPECT_EQ(HasInvalidCp932(c.text), c.count > 0);
    // Dropped instead, the valid characters around them are left as they were.
    std::string dropped = c.replaced;
    std::erase(dropped, '?');
    EXPECT_EQ(ReplaceInvalidCp932(c.text, ""), dropped);
  }
}

}  // namespace
}  // namespace qv
