// A run's result prefecture by prefecture: what its file holds, what could
// not be retrieved and, when it was compared, what changed. Every front end
// words the same lines.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "job/job_losses.h"
#include "job/run_changes.h"

namespace qv {

struct PrefectureLine {
  int position = -1;   // 0..46; -1: businesses whose address names no prefecture
  int businesses = 0;  // in the run's file
  int officeRows = 0;  // in the run's file
  int notRetrieved = 0;
  std::optional<ChangeCounts> changes;  // present when the run was compared
};

// One line per searched prefecture in the order given, then one for every
// other prefecture the file or the changes place a business in, then the
// businesses placed in none. A business counts in the prefecture its first
// row's address starts with, as it does in the changes.
std::vector<PrefectureLine> SummarizeByPrefecture(const std::vector<int>& searched,
                                                  const RunFile& file,
                                                  const std::map<int, int>& notRetrieved,
                                                  const RunChanges* changes);

// The same of a file's rows read one by one.
std::vector<PrefectureLine> SummarizeByPrefecture(const std::vector<int>& searched,
                                                  const std::vector<RunFileRow>& rows,
                                                  const std::map<int, int>& notRetrieved,
                                                  const RunChanges* changes);

// Rows the register announced and a run did not retrieve, by prefecture.
std::map<int, int> NotRetrievedByPrefecture(const std::vector<PrefectureTally>& tallies);

}  // namespace qv
