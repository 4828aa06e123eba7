/*
 * Decides from the extension of a file name, compared without regard to letter case in the path's
 * native characters, whether the output is a workbook or a CSV file.
 */
#include "job/output_format.h"

#include <algorithm>

namespace qv {

bool NameEndsIn(const std::filesystem::path& path, std::string_view extension) {
  using Char = std::filesystem::path::value_type;
  const std::filesystem::path::string_type name = path.filename().native();
  const auto dot = name.rfind(Char('.'));
  // For example "report.CSV" has its last dot at 6, and 10 - 6 = 4 characters are left, the length
  // of ".csv"; with no dot the answer is false.
  if (dot == name.npos || name.size() - dot != extension.size()) return false;
  return std::equal(name.begin() + static_cast<std::ptrdiff_t>(dot), name.end(), extension.begin(),
                    [](Char c, char expected) {
                      // Only A to Z are lowered, so `extension` has to be given in lower case for
                      // a match.
                      const Char lower =
                          c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - 'A' + 'a') : c;
                      return lower == Char(expected);
                    });
}

OutputFormat FormatOfName(const std::filesystem::path& path) {
  return NameEndsIn(path, ".xlsx") ? OutputFormat::Xlsx : OutputFormat::Csv;
}

}  // namespace qv
