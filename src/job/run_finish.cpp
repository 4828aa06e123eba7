#include "job/run_finish.h"

#include "job/run_criteria.h"
#include "job/run_leftovers.h"
#include "job/workbook_file.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {

namespace {

void Fail(FinishedRun& done, FinishFault fault, std::string error, std::error_code code = {}) {
  done.fault = fault;
  done.error = std::move(error);
  done.code = code;
}

// Compares the run's rows with the previous file and writes the changes
// file; false when that could not be written.
bool CompareWithPrevious(const RunEnd& end, FinishedRun& done) {
  const std::optional<RunFile> now = ReadRunFile(end.part, done.runFileProblem, &done.runFileLine);
  if (!now) return true;
  done.runFileKind = now->kind;
  if (now->kind != end.previous->kind) return true;
  done.changes = CompareRuns(*end.previous, *now, end.compare);
  done.changesFile = ChangesFileOf(end.output);
  if (ReplaceFileContents(done.changesFile, FormatChangesFile(*done.changes))) return true;
  Fail(done, FinishFault::ChangesNotWritten, PathUtf8(done.changesFile));
  return false;
}

// Makes the workbook beside the output and renames it into the output's
// place; false, with nothing of it left, when that fails.
bool MakeWorkbook(const RunEnd& end, FinishedRun& done) {
  const std::filesystem::path made = NewFileOf(end.output);
  try {
    done.workbookLines = WriteWorkbookFile(made, end.part, end.searched, end.notRetrieved,
                                           done.changes ? &*done.changes : nullptr,
                                           end.scratchFolder, end.output, &done.notInWorkbook);
    std::error_code code;
    std::filesystem::rename(made, end.output, code);
    if (code) throw OutputWriteError(PathUtf8(end.output) + ": " + code.message(), code);
    return true;
  } catch (const OutputWriteError& error) {
    Fail(done, FinishFault::WorkbookNotWritten, error.what(), error.Code());
    done.workbookLines.reset();
    done.notInWorkbook = {};
    std::error_code ignored;
    std::filesystem::remove(made, ignored);
    return false;
  }
}

// The run's file takes the output's place, or a workbook's rows stay beside
// it or go; then the criteria's side file goes.
bool ReplaceOutput(const RunEnd& end, FinishedRun& done) {
  std::error_code code;
  if (end.format == OutputFormat::Csv) {
    std::filesystem::rename(end.part, end.output, code);
  } else if (!end.rowsKept.empty()) {
    std::filesystem::rename(end.part, end.rowsKept, code);
  } else {
    std::filesystem::remove(end.part, code);
  }
  if (!code) std::filesystem::remove(CriteriaFileOf(end.part), code);
  if (!code) return true;
  Fail(done, FinishFault::NotReplaced, code.message(), code);
  return false;
}

}  // namespace

std::filesystem::path PartFileOf(const std::filesystem::path& output) {
  std::filesystem::path part = output;
  part += ".part";
  return part;
}

std::filesystem::path ChangesFileOf(const std::filesystem::path& output) {
  std::filesystem::path changes = output;
  changes.replace_extension();
  changes += ".changes.csv";
  return changes;
}

std::filesystem::path RowsBesideWorkbook(const std::filesystem::path& workbook) {
  std::filesystem::path rows = workbook;
  rows.replace_extension(".csv");
  if (rows == workbook) rows += ".csv";
  return rows;
}

FinishedRun FinishRun(const RunEnd& end) {
  FinishedRun done;
  if (end.previous != nullptr && !CompareWithPrevious(end, done)) return done;
  if (end.format == OutputFormat::Xlsx && !MakeWorkbook(end, done)) return done;
  ReplaceOutput(end, done);
  return done;
}

}  // namespace qv
