// What a run's file was made with, kept in a small side file beside it so
// that the file itself stays a plain CSV: a resumed run goes on only with the
// same criteria, and is told which of them differ.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "register/criteria.h"

namespace qv {

// The side file of a run's file: its name with ".criteria" added.
std::filesystem::path CriteriaFileOf(const std::filesystem::path& runFile);

// The side file's content (ASCII lines "key=value"; the name as hex of its
// CP932 bytes).
std::string CriteriaText(const SearchCriteria& criteria);

// How `now` differs from the criteria `savedText` holds, e.g. "prefectures:
// 13,27 then, 13 now"; empty when they are the same; nullopt when the text is
// not a side file of this program.
std::optional<std::string> CriteriaDifference(std::string_view savedText,
                                              const SearchCriteria& now);

// Writes the side file of `runFile` (replacing a stale one, never through a
// link); false with the reason, and its code when `code` is given.
bool WriteCriteriaFile(const std::filesystem::path& runFile, const SearchCriteria& criteria,
                       std::string& error, std::error_code* code = nullptr);

}  // namespace qv
