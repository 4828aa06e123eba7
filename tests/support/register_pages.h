// Small register pages for tests, in the line layout the scanners read,
// written in UTF-8 here and returned as CP932 bytes.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

struct ListedOffice {
  std::string businessId;  // UTF-8; may be empty (a row without an identifier)
  std::string officeName;  // UTF-8
};

// A result page announcing `countText` (e.g. "3", "1,005") and listing `rows`.
std::string ResultPage(const std::string& countText, const std::vector<ListedOffice>& rows);

// The register's failure page.
std::string FailurePage();

struct OfficeEntry {
  std::string name;
  std::string addressCell;  // e.g. "〒530-0001<br />大阪府大阪市北区１－１"
  std::string phone;
};

// Summary and office pages of a condominium management business.
std::string CondominiumSummaryPage(const std::string& registrationNo, const std::string& name,
                                   const std::string& nameReading, const std::string& address);
// Summary page of a rental housing management business.
std::string RentalSummaryPage(const std::string& registrationNo, const std::string& name,
                              const std::string& nameReading, const std::string& addressCell,
                              const std::string& phone);
// Office page (both registers use the same row layout).
std::string OfficePage(const std::vector<OfficeEntry>& offices);

}  // namespace qv::test
