// A workbook made from a run's CSV rows: the rows on a sheet of their own,
// with dates, amounts and text as the kind's columns hold them, a summary
// sheet per prefecture with a chart, and the changes since the last run. The
// CSV file stays the run's own record (written row by row, cut back and
// resumed); the workbook is made from it once the rows are in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "job/output_file.h"  // OutputWriteError
#include "job/prefecture_summary.h"
#include "job/run_changes.h"

namespace qv {

// The bytes of the workbook of `rows`, with `summary` on the summary sheet and,
// when given, `changes` on a sheet of their own. The library writes the file
// by name, so it is made in `scratchFolder` (a folder of this process's own)
// and removed from there. Throws OutputWriteError naming `shownPath`, the file
// the bytes are meant for.
std::string MakeWorkbook(const RunFile& rows, const std::vector<PrefectureLine>& summary,
                         const RunChanges* changes, const std::filesystem::path& scratchFolder,
                         const std::filesystem::path& shownPath);

}  // namespace qv
