// What a run writes: the CSV file, or a workbook for spreadsheet programs.
#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

enum class OutputFormat { Csv, Xlsx };

// True when the file name ends in `extension` (".csv"), in any letter case:
// the extension is taken from the last dot of the file name on (the folder
// part plays no role), so a name that is only ".csv" ends in it.
bool NameEndsIn(const std::filesystem::path& path, std::string_view extension);

// Xlsx for a name ending in ".xlsx" as NameEndsIn reads it, Csv otherwise.
OutputFormat FormatOfName(const std::filesystem::path& path);

}  // namespace qv
