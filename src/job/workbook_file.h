// A workbook made from a run's CSV rows: the rows on a sheet of their own,
// with dates, amounts and text as the kind's columns hold them, a summary
// sheet per prefecture with a chart, and the changes since the last run. The
// CSV file stays the run's own record (written row by row, cut back and
// resumed); the workbook is made from it once the rows are in.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "job/job_losses.h"
#include "job/output_file.h"  // OutputWriteError
#include "job/prefecture_summary.h"
#include "job/run_changes.h"
#include "platform/record_file.h"

namespace qv {

// Writes the workbook of the CSV file a run wrote at `csvFile` into `target`
// in place of what that holds: the rows, read one by one, the summary of them
// by prefecture (see SummarizeByPrefecture) and, when given, `changes` on a
// sheet of their own. Gives the summary's lines. The library writes a file by
// name, so the workbook is made in `scratchFolder` (a folder of this process's
// own) and copied from there. Throws OutputWriteError naming `shownPath`, the
// file the workbook is for; `target` may then hold part of it.
//
// A value longer than a cell holds is cut there and marked at the cut, and a
// byte pair the code page assigns no character shows as "?"; each is noted in
// `losses`, when given (LossKind::CellsCut, CharactersNotShown), for the
// prefecture its row's address names. The CSV rows keep them as they are.
std::vector<PrefectureLine> WriteWorkbook(RecordFile& target, const std::filesystem::path& csvFile,
                                          const std::vector<int>& searched,
                                          const std::map<int, int>& notRetrieved,
                                          const RunChanges* changes,
                                          const std::filesystem::path& scratchFolder,
                                          const std::filesystem::path& shownPath,
                                          JobLosses* losses = nullptr);

// WriteWorkbook into `file`, made new as RecordFile::Create makes it and
// closed once the workbook is in. Throws OutputWriteError, naming `file` when
// it cannot be created or closed.
std::vector<PrefectureLine> WriteWorkbookFile(
    const std::filesystem::path& file, const std::filesystem::path& csvFile,
    const std::vector<int>& searched, const std::map<int, int>& notRetrieved,
    const RunChanges* changes, const std::filesystem::path& scratchFolder,
    const std::filesystem::path& shownPath, JobLosses* losses = nullptr);

}  // namespace qv
