// The end of a run, the same for every front end. A run writes its rows into
// a file of its own beside the output (the run's file); once it has ended,
// FinishRun compares them with the previous output, makes the workbook, puts
// them in the output's place and removes what the run kept beside them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "job/output_format.h"
#include "job/prefecture_summary.h"
#include "job/retrieval_job.h"
#include "job/run_changes.h"

namespace qv {

// The run's file for `output`: its name with ".part" added.
std::filesystem::path PartFileOf(const std::filesystem::path& output);

// The changes file beside the output: "out.csv" -> "out.changes.csv".
std::filesystem::path ChangesFileOf(const std::filesystem::path& output);

// The CSV file a workbook's rows are kept in for the next comparison: the
// workbook's name with ".csv" for its extension.
std::filesystem::path RowsBesideWorkbook(const std::filesystem::path& workbook);

struct RunEnd {
  std::filesystem::path output;  // the file the user asked for
  std::filesystem::path part;    // the run's file, PartFileOf(output)
  OutputFormat format = OutputFormat::Csv;
  // A workbook: where its CSV rows stay afterwards; empty: they are removed.
  std::filesystem::path rowsKept;
  std::vector<int> searched;            // the run's prefectures, in their order
  std::map<int, int> notRetrieved;      // by prefecture, for the workbook's summary
  std::filesystem::path scratchFolder;  // a folder of this process's own
  // What the run is compared with; nothing is compared without it.
  const RunFile* previous = nullptr;
  // What the run's report tells the comparison (CompareOptionsAfter).
  CompareOptions compare;
};

enum class FinishFault {
  None,
  ChangesNotWritten,   // the output and the run's file are as they were
  WorkbookNotWritten,  // likewise; no part of the workbook is left
  NotReplaced,         // the run's file could not take the output's place
};

struct FinishedRun {
  FinishFault fault = FinishFault::None;
  std::string error;     // with a fault: the file and the system's reason
  std::error_code code;  // with a fault, when the system gave one
  // Compared with the previous file. Without a comparison where one was
  // asked for, the run's file could not be read as a run's file of the
  // previous file's kind: `runFileProblem` and `runFileKind` say why.
  std::optional<RunChanges> changes;
  std::filesystem::path changesFile;
  RunFileProblem runFileProblem = RunFileProblem::None;
  int runFileLine = 0;
  std::optional<RegistryKind> runFileKind;
  std::optional<std::vector<PrefectureLine>> workbookLines;  // a workbook's summary
  // Values the workbook could not show whole (cells cut at the spreadsheet's
  // limit, characters shown as "?"); the run's CSV rows keep them.
  JobLosses notInWorkbook;
};

// In this order, each step only once the one before has worked: the
// comparison, with the changes file written; the workbook, made as
// "FILE.new" and renamed; the run's file in the output's place (a
// workbook's rows kept or removed); the side file of its criteria removed.
// A fault leaves the run's file where it is, so the rows are never lost and
// the next try still compares with the previous file.
FinishedRun FinishRun(const RunEnd& end);

}  // namespace qv
