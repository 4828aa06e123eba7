// What a run writes: the CSV file, or a workbook for spreadsheet programs.
#pragma once

#include <filesystem>

namespace qv {

enum class OutputFormat { Csv, Xlsx };

// Xlsx for a name ending in ".xlsx" (any letter case), Csv otherwise.
OutputFormat FormatOfName(const std::filesystem::path& path);

}  // namespace qv
