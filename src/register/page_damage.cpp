#include "register/page_damage.h"

#include <algorithm>

#include "common/text.h"

namespace qv {

bool InvalidBytesChangeTheView(const std::vector<std::string>& lines, const PageView& view) {
  if (std::none_of(lines.begin(), lines.end(),
                   [](const std::string& line) { return HasInvalidCp932(line); })) {
    return false;
  }
  std::vector<std::string> repaired;
  repaired.reserve(lines.size());
  for (const std::string& line : lines) repaired.push_back(ReplaceInvalidCp932(line, ""));
  const std::vector<std::string> asRead = view(lines);
  const std::vector<std::string> asMeant = view(repaired);
  return !std::equal(asRead.begin(), asRead.end(), asMeant.begin(), asMeant.end(),
                     [](const std::string& read, const std::string& meant) {
                       return ReplaceInvalidCp932(read, "") == meant;
                     });
}

void NoteDamagedPage(ScanCounters& counters, const std::string& what) {
  if (!counters.firstFailure.empty()) return;
  counters.firstFailure =
      "damaged page (" + what + "): bytes that are not Shift-JIS hide part of its markup";
  counters.firstFailureKind = TransferFailure::Other;
}

}  // namespace qv
