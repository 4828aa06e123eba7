#include "window/csv_path.h"

#include <algorithm>

namespace qv {

std::filesystem::path WithCsvExtension(const std::filesystem::path& path) {
  using Char = std::filesystem::path::value_type;
  const std::filesystem::path::string_type name = path.filename().native();
  const auto dot = name.rfind(Char('.'));
  if (dot != name.npos && name.size() - dot == 4) {
    constexpr char kExtension[] = ".csv";
    const bool same = std::equal(name.begin() + static_cast<std::ptrdiff_t>(dot), name.end(),
                                 kExtension, [](Char c, char expected) {
                                   const Char lower = c >= Char('A') && c <= Char('Z')
                                                          ? static_cast<Char>(c - 'A' + 'a')
                                                          : c;
                                   return lower == Char(expected);
                                 });
    if (same) return path;
  }
  std::filesystem::path extended = path;
  extended += ".csv";
  return extended;
}

}  // namespace qv
