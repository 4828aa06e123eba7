// The criteria kept between runs: section "Config" of "qvn.ini", mapped to
// and from the values of the criteria controls.
#pragma once

#include <string>
#include <string_view>

#include "common/profile_file.h"
#include "window/main_window_view.h"

namespace qv {

inline constexpr std::string_view kConfigSection = "Config";

// Removes bytes of value 0x20 and below from both ends (a full-width space
// stays).
std::string TrimBlanks(std::string_view text);

// The controls after applying the file to `controls`: the texts as stored,
// the order (outside 0..7: no entry), the kind and script buttons when their
// value is not 0, and a check mark for each "1" of "Area" (marks are only
// ever added). The select-all box and the highlight are left to the caller.
CriteriaControls ApplyStoredCriteria(const ProfileFile& file, CriteriaControls controls);

// Whether a job is compared with the file it replaces: "CompareWithPrevious",
// on unless it is 0.
bool ComparesWithPrevious(const ProfileFile& file);

// Writes every key in its order; false as soon as one cannot be written.
// Texts are trimmed; a character without a Shift-JIS form is written as "?".
bool StoreCriteria(ProfileFile& file, const CriteriaControls& controls);

}  // namespace qv
