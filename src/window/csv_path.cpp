/*
 * Gives a picked output path the extension its format needs, leaving a name that already ends in
 * it unchanged.
 */
#include "window/csv_path.h"

#include "job/output_format.h"

namespace qv {

std::filesystem::path WithCsvExtension(const std::filesystem::path& path) {
  if (NameEndsIn(path, ".csv")) return path;
  std::filesystem::path extended = path;
  extended += ".csv";
  return extended;
}

std::filesystem::path WithXlsxExtension(const std::filesystem::path& path) {
  if (NameEndsIn(path, ".xlsx")) return path;
  std::filesystem::path extended = path;
  // Only the last ".csv" is swapped, so "a.csv" becomes "a.xlsx" and not "a.csv.xlsx".
  if (NameEndsIn(path, ".csv")) {
    extended.replace_extension(".xlsx");
  } else {
    extended += ".xlsx";
  }
  return extended;
}

}  // namespace qv
