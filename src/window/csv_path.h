// The output file's name rule: a picked path keeps its name when that ends in
// ".csv" in any letter case; otherwise ".csv" is appended to the whole name.
#pragma once

#include <filesystem>

namespace qv {

// The extension is taken from the last dot of the file name on (the folder
// part plays no role): "a.Csv" stays, "a" and "a.txt" become "a.csv" and
// "a.txt.csv", ".csv" stays.
std::filesystem::path WithCsvExtension(const std::filesystem::path& path);

}  // namespace qv
