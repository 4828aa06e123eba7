// The register's era dates and yen amounts read as values, and the texts that
// must stay text.
#include "job/cell_values.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(ParseEraDateTest, ReadsEachEraInFullWidthAndAsciiDigits) {
  struct Case {
    std::string text;
    CivilDate date;
  };
  const Case cases[] = {
      {"令和３年１０月１日", {2021, 10, 1}},
      {"令和元年５月１日", {2019, 5, 1}},  // the era's first day, its first year as 元
      {"令和1年5月1日", {2019, 5, 1}},
      {"平成31年4月30日", {2019, 4, 30}},  // the era's last day
      {"平成元年１月８日", {1989, 1, 8}},
      {"平成１２年２月２９日", {2000, 2, 29}},  // a leap day
      {"昭和６４年１月７日", {1989, 1, 7}},
      {"昭和元年１２月２５日", {1926, 12, 25}},
      {"昭和５８年３月１日", {1983, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = ParseEraDate(c.text);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, c.date);
  }
}

TEST(ParseEraDateTest, LeavesWhatIsNotExactlyOneValidDate) {
  for (const std::string text : {
           "",
           "令和３年４月１日から令和８年３月３１日まで",  // a period, not a date
           "令和３年１０月１日 ",                         // anything after the day
           "令和３年１３月１日",                          // no such month
           "令和３年２月２９日",                          // 2021 is no leap year
           "平成31年5月1日",                              // Heisei had ended
           "令和元年４月３０日",                          // Reiwa had not begun
           "昭和元年１２月２４日",                        // Showa had not begun
           "令和０年１月１日",
           "大正１５年１月１日",  // an era the register does not use
           "2021年10月1日",
           "令和年１月１日",
           "不明",
       }) {
    EXPECT_FALSE(ParseEraDate(text)) << text;
  }
}

TEST(ParseYenTest, ReadsAmountsWithAndWithoutGrouping) {
  struct Case {
    std::string text;
    std::int64_t yen;
  };
  const Case cases[] = {
      {"40,000,000円", 40000000},
      {"３，０００，０００円", 3000000},  // full-width digits and commas
      {"500000", 500000},
      {"0円", 0},
      {"999円", 999},
      {"1,000", 1000},
      {"9,000,000,000,000,000", 9000000000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto yen = ParseYen(c.text);
    ASSERT_TRUE(yen);
    EXPECT_EQ(*yen, c.yen);
  }
}

TEST(ParseYenTest, LeavesWhatIsNotPlainlyAnAmount) {
  for (const std::string text :
       {"", "円", "非公開", "1億円", "5千万円", "40,00,000円", "4,0000円", ",000円", "1,000,円",
        "1000千円", "-5円", "1.5円", "40,000,000円 ", "99,999,999,999,999,999,999円"}) {
    EXPECT_FALSE(ParseYen(text)) << text;
  }
}

}  // namespace
}  // namespace qv
