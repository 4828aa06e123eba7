// The end report's lines prefecture by prefecture.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <vector>

#include "cli/cli_messages.h"
#include "job/prefecture_summary.h"
#include "job/run_changes.h"

namespace qv::cli {

// Businesses and office rows of the run's file, rows not retrieved and, when
// the run was compared, the changes, one line per prefecture. Says nothing
// when the file cannot be read.
void ReportByPrefecture(const std::vector<int>& searched, const std::filesystem::path& runFile,
                        const std::map<int, int>& notRetrieved, const RunChanges* changes,
                        Language language, std::ostream& err);

// The same of lines already summarized.
void ReportByPrefecture(const std::vector<PrefectureLine>& lines, Language language,
                        std::ostream& err);

}  // namespace qv::cli
