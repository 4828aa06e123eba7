#include "job/run_leftovers.h"

#include "platform/files.h"
#include "platform/record_file.h"

namespace qv {

std::filesystem::path NewFileOf(const std::filesystem::path& output) {
  std::filesystem::path made = output;
  made += ".new";
  return made;
}

int RemoveRunLeftovers(const std::filesystem::path& output,
                       const std::vector<std::filesystem::path>& replacedFiles) {
  int removed = RemoveUnheldFile(NewFileOf(output)) ? 1 : 0;
  for (const std::filesystem::path& file : replacedFiles) removed += RemoveStaleTemporaries(file);
  return removed;
}

}  // namespace qv
