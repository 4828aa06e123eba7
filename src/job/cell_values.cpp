/*
 * Parses the register's era dates and yen amounts from UTF-8 text, with ASCII or full-width
 * digits. Small readers take a digit, a literal or a number off the front of a view and advance
 * it, so each parse walks its text once from the left. Any leftover or unexpected text gives
 * nothing. Era dates are checked against both the era table and the Gregorian calendar.
 */
#include "job/cell_values.h"

#include <array>
#include <limits>
#include <string>

namespace qv {

namespace {

// Reads the next character of `text` as a digit 0-9, ASCII or full-width
// (U+FF10..U+FF19, UTF-8 EF BC 90..99), and moves past it.
std::optional<int> TakeDigit(std::string_view& text) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    const int digit = text[0] - '0';
    text.remove_prefix(1);
    return digit;
  }
  if (text.size() >= 3 && text.substr(0, 2) == "\xEF\xBC" &&
      static_cast<unsigned char>(text[2]) >= 0x90 && static_cast<unsigned char>(text[2]) <= 0x99) {
    // Example: "５" (EF BC 95) gives 95 - 0x90 = 5.
    const int digit = static_cast<unsigned char>(text[2]) - 0x90;
    text.remove_prefix(3);
    return digit;
  }
  return std::nullopt;
}

bool TakeText(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// One to four digits.
std::optional<int> TakeNumber(std::string_view& text) {
  int value = 0;
  int digits = 0;
  // A fifth digit is left in the text, so the next literal fails: "令和12345年" reads 1234 and then
  // finds "5" where "年" should be.
  while (digits < 4) {
    const auto digit = TakeDigit(text);
    if (!digit) break;
    value = value * 10 + *digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

struct Era {
  std::string_view name;
  CivilDate first;  // its first day
  CivilDate last;   // its last day
};

// Eras are matched as prefixes in this order. Each era's last day is the day before the next era's
// first, and the newest era is open-ended.
constexpr std::array<Era, 3> kEras = {{
    {"令和", {2019, 5, 1}, {9999, 12, 31}},
    {"平成", {1989, 1, 8}, {2019, 4, 30}},
    {"昭和", {1926, 12, 25}, {1989, 1, 7}},
}};

bool Before(const CivilDate& a, const CivilDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// The month must be 1..12. The Gregorian leap rule applies, so 2000 has a 29-day February and 2100
// does not.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<CivilDate> ParseEraDate(std::string_view text) {
  const Era* era = nullptr;
  for (const Era& candidate : kEras) {
    if (TakeText(text, candidate.name)) {
      era = &candidate;
      break;
    }
  }
  if (era == nullptr) return std::nullopt;
  // "元" is read as era year 1; otherwise one to four digits are read, and year 0 is refused below.
  std::optional<int> eraYear = TakeText(text, "元") ? std::optional<int>(1) : TakeNumber(text);
  if (!eraYear || *eraYear < 1 || !TakeText(text, "年")) return std::nullopt;
  const auto month = TakeNumber(text);
  if (!month || !TakeText(text, "月")) return std::nullopt;
  const auto day = TakeNumber(text);
  if (!day || !TakeText(text, "日") || !text.empty()) return std::nullopt;

  // The Gregorian year is the era's first year plus the era year minus 1: 令和3年 gives 2019 + 3 - 1
  // = 2021.
  const CivilDate date{era->first.year + *eraYear - 1, *month, *day};
  // The month range is tested before DaysInMonth is called, because DaysInMonth indexes its table
  // by month - 1.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month))
    return std::nullopt;
  // Refuses dates outside the era. 平成31年5月1日 is 2019-05-01, after Heisei's last day, and 平成1年1月7日
  // falls before its first day.
  if (Before(date, era->first) || Before(era->last, date)) return std::nullopt;
  return date;
}

std::optional<std::int64_t> ParseYen(std::string_view text) {
  std::int64_t value = 0;
  int digits = 0;       // in the whole number
  int groupDigits = 0;  // since the last comma
  bool grouped = false;
  // While value is at most max/10 - 9, value * 10 + 9 stays below the int64 maximum. A longer
  // number gives nothing rather than wrapping.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
  while (!text.empty()) {
    if (const auto digit = TakeDigit(text)) {
      if (value > kLimit) return std::nullopt;
      value = value * 10 + *digit;
      ++digits;
      ++groupDigits;
      continue;
    }
    // Example: "40,000,000" has groups of 2, 3 and 3 and passes. "1234,567" and ",100" fail at a
    // comma, and "1,00" fails after the loop.
    if (TakeText(text, ",") || TakeText(text, "，")) {
      // The first group holds one to three digits, every later one three.
      if (groupDigits == 0 || groupDigits > 3 || (grouped && groupDigits != 3)) return std::nullopt;
      grouped = true;
      groupDigits = 0;
      continue;
    }
    break;
  }
  // No digits at all (empty text, or "円" alone) gives nothing. The last group after a comma must
  // also hold three digits.
  if (digits == 0 || (grouped && groupDigits != 3)) return std::nullopt;
  // The yen sign is optional, but nothing may follow it.
  TakeText(text, "円");
  if (!text.empty()) return std::nullopt;
  return value;
}

}  // namespace qv
