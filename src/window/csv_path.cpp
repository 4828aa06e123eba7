#include "window/csv_path.h"

#include <algorithm>
#include <string_view>

namespace qv {

namespace {

// True when the file name ends in `extension` (".csv"), in any letter case.
bool HasExtension(const std::filesystem::path& path, std::string_view extension) {
  using Char = std::filesystem::path::value_type;
  const std::filesystem::path::string_type name = path.filename().native();
  const auto dot = name.rfind(Char('.'));
  if (dot == name.npos || name.size() - dot != extension.size()) return false;
  return std::equal(name.begin() + static_cast<std::ptrdiff_t>(dot), name.end(), extension.begin(),
                    [](Char c, char expected) {
                      const Char lower =
                          c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - 'A' + 'a') : c;
                      return lower == Char(expected);
                    });
}

}  // namespace

std::filesystem::path WithCsvExtension(const std::filesystem::path& path) {
  if (HasExtension(path, ".csv")) return path;
  std::filesystem::path extended = path;
  extended += ".csv";
  return extended;
}

bool IsWorkbookPath(const std::filesystem::path& path) {
  return HasExtension(path, ".xlsx");
}

std::filesystem::path WithXlsxExtension(const std::filesystem::path& path) {
  if (HasExtension(path, ".xlsx")) return path;
  std::filesystem::path extended = path;
  if (HasExtension(path, ".csv")) {
    extended.replace_extension(".xlsx");
  } else {
    extended += ".xlsx";
  }
  return extended;
}

}  // namespace qv
