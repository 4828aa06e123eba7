// The summary and office pages of one kind (QV_FUZZ_KIND). The first line of
// the input is the office name looked for, the rest the page.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/page_lines.h"
#include "register/detail_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string officeName(newline == std::string_view::npos ? "" : input.substr(0, newline));
  const std::string_view page =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  const DetailProfile& profile = DetailProfileOf(RegistryKind::QV_FUZZ_KIND);
  const std::atomic<bool> stop{false};
  const std::vector<std::string> lines = SplitPageLines(page);
  CompanyRecord record(profile.fieldCount);
  ScanSummaryPage(profile, lines, record, stop);
  ScanOfficePage(profile, lines, officeName, record, stop);
  if (record.size() != profile.fieldCount) std::abort();  // a row keeps its columns
  return 0;
}
