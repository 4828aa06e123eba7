// The conditions of one retrieval and what a retrieval leaves behind.
#pragma once

#include <string>
#include <vector>

namespace qv {

enum class RegistryKind { MS, CT };  // condominium / rental housing management businesses
enum class NameScript { Kanji, Katakana };
enum class JobOutcome { NoRecords, RecordsWritten, SiteFailure };

struct SearchCriteria {
  RegistryKind kind = RegistryKind::MS;
  std::vector<int> prefectures;  // list positions 0..46, ascending
  std::string name;              // CP932; empty: no name condition
  NameScript nameScript = NameScript::Kanji;
  std::string licenseNoFrom;  // digits; empty: no lower bound
  std::string licenseNoTo;    // digits; empty: no upper bound
  int sortChoice = 0;         // 0..7; below 0 counts as 0
};

}  // namespace qv
