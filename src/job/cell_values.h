// Reading the register's dates and amounts as values a spreadsheet can sort
// and sum. Both take UTF-8 text and give nothing when the text is not exactly
// such a value, so the caller keeps the register's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct CivilDate {
  int year = 0;  // Gregorian
  int month = 0;
  int day = 0;
  bool operator==(const CivilDate&) const = default;
};

// A date in the Japanese era calendar as the register writes it:
// "令和３年１０月１日", "平成31年4月30日", "令和元年５月１日" (Reiwa, Heisei, Showa;
// full-width or ASCII digits). The day must exist and lie within its era.
std::optional<CivilDate> ParseEraDate(std::string_view utf8);

// An amount in yen: "40,000,000円", "３，０００，０００円", "500000". Commas,
// when present, must group by thousands.
std::optional<std::int64_t> ParseYen(std::string_view utf8);

}  // namespace qv
