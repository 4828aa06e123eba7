#include "platform/cp932.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qv {
namespace {

TEST(Cp932, RoundTripsJapaneseText) {
  const std::string utf8 = "株式会社ｱｲｳ 〒１０５－０００１　東京都港区～ABC";
  const std::optional<std::string> cp932 = Utf8ToCp932(utf8);
  ASSERT_TRUE(cp932.has_value());
  EXPECT_EQ(cp932->substr(0, 4), "\x8a\x94\x8e\xae");  // 株式
  EXPECT_EQ(Cp932ToUtf8(*cp932), utf8);
  EXPECT_EQ(Cp932("東京"), "\x93\x8c\x8b\x9e");
}

TEST(Cp932, NamesTheCharacterThatHasNoCp932Form) {
  Cp932Failure failure;
  EXPECT_FALSE(Utf8ToCp932("東京😀都", &failure).has_value());
  EXPECT_EQ(failure.character, "😀");
  EXPECT_FALSE(Utf8ToCp932("한국", &failure).has_value());
  EXPECT_EQ(failure.character, "한");
  EXPECT_FALSE(Utf8ToCp932("ab\xff", &failure).has_value());
  EXPECT_EQ(failure.character, "\xff");
  EXPECT_THROW(Cp932("ラベル😀"), std::logic_error);
}

TEST(Cp932, DecodesBrokenBytesAsReplacementCharacters) {
  // 0x85 0x40 is an unassigned pair, 0xA0 a lone undefined byte, 0x82 at the end
  // a lead byte without its trail byte.
  EXPECT_EQ(Cp932ToUtf8("A\x85\x40"
                        "B\xa0"
                        "C\x82"),
            "A\uFFFDB\uFFFDC\uFFFD");
  // The same with a replacement of the caller's, each one counted; what is
  // CP932 around them stays.
  std::size_t replaced = 1;
  EXPECT_EQ(Cp932ToUtf8("A\x85\x40"
                        "B\xa0"
                        "\x82\xa0"
                        "C\x82",
                        "?", replaced),
            "A?B?あC?");
  EXPECT_EQ(replaced, 4u);
}

}  // namespace
}  // namespace qv
