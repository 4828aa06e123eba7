// The output file's name rules. The CSV file: a picked path keeps its name
// when that ends in ".csv" in any letter case; otherwise ".csv" is appended to
// the whole name. The workbook likewise with ".xlsx"; which names ask for the
// workbook is FormatOfName's rule.
#pragma once

#include <filesystem>

namespace qv {

// The extension is taken from the last dot of the file name on (the folder
// part plays no role): "a.Csv" stays, "a" and "a.txt" become "a.csv" and
// "a.txt.csv", ".csv" stays.
std::filesystem::path WithCsvExtension(const std::filesystem::path& path);

// "a.xlsx" stays, "a" becomes "a.xlsx"; "a.csv", the proposed name left as it
// was while the workbook type was chosen, becomes "a.xlsx".
std::filesystem::path WithXlsxExtension(const std::filesystem::path& path);

}  // namespace qv
