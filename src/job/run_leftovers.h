// What a run ended by force (killed, or a second signal) can leave beside its
// output, and its removal by the next run on the same output. That run holds
// the run's file first, so no other run on that output is under way: what is
// there is stale. Only what is provably a run's own goes, never through a
// link:
// - the workbook being made beside the output (NewFileOf), when no process
//   holds it and it is empty or a zip archive;
// - temporaries of a file replaced whole beside it (the changes file), when
//   the process that made them has ended.
// The criteria file of a run's file is replaced when the next run's file is
// made, and a run's private temporary folder is removed when the next one is
// made (PrivateTempFolder).
#pragma once

#include <filesystem>
#include <vector>

namespace qv {

// Where a file that is to take the place of `output` is made: its name with
// ".new" added.
std::filesystem::path NewFileOf(const std::filesystem::path& output);

// Removes what runs on `output` left (see above), with the temporaries of
// `replacedFiles`; how many files went.
int RemoveRunLeftovers(const std::filesystem::path& output,
                       const std::vector<std::filesystem::path>& replacedFiles);

}  // namespace qv
