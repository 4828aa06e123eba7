#include "job/run_leftovers.h"

#include "platform/files.h"
#include "platform/record_file.h"

namespace qv {

std::filesystem::path NewFileOf(const std::filesystem::path& output) {
  std::filesystem::path made = output;
  made += ".new";
  return made;
}

namespace {

// What a workbook being made looks like when its run was ended: nothing yet,
// or the start of a zip archive.
bool WorkbookBeingMade(const std::filesystem::path& file) {
  const FileBytes read = ReadWholeFile(file);
  return read.readable && (read.bytes.empty() || read.bytes.starts_with("PK\x03\x04"));
}

}  // namespace

int RemoveRunLeftovers(const std::filesystem::path& output,
                       const std::vector<std::filesystem::path>& replacedFiles) {
  const std::filesystem::path made = NewFileOf(output);
  int removed = WorkbookBeingMade(made) && RemoveUnheldFile(made) ? 1 : 0;
  for (const std::filesystem::path& file : replacedFiles) removed += RemoveStaleTemporaries(file);
  return removed;
}

}  // namespace qv
