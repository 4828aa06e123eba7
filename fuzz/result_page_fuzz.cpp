// The result page as the job reads it: the count, then the walk over the
// result rows. Detail pages are answered 404 at once, so only the result
// page's own reading is exercised.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/page_lines.h"
#include "register/search.h"

namespace {

class NoPages final : public qv::HttpTransport {
 public:
  qv::TransferResult HttpGetToFile(const std::string&, const std::filesystem::path&) override {
    return {false, 404, qv::TransferFailure::HttpStatus, "no page"};
  }
  qv::TransferResult HttpPostFormToFile(const std::string&, const std::filesystem::path&,
                                        const std::string&, const std::string&) override {
    return {false, 404, qv::TransferFailure::HttpStatus, "no page"};
  }
};

class DroppedRows final : public qv::RecordSink {
 public:
  void AppendCompanyRecord(const qv::CompanyRecord&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  static NoPages http;
  static DroppedRows rows;
  const std::atomic<bool> stop{false};
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  ScanCounters counters;
  ScanContext ctx{
      .http = http,
      .pageFile = "/nonexistent/qv-fuzz-page",
      .origin = "https://register.invalid",
      .pause = [](std::chrono::milliseconds) {},
      .stopRequested = stop,
      .jobOutcome = outcome,
      .output = rows,
      .showStatus = [] {},
      .counters = counters,
  };
  PostedSearch search;
  search.lines = SplitPageLines(std::string_view(reinterpret_cast<const char*>(data), size));
  search.count = ScanResultCount(search.lines, stop);
  const RegistryKind kind = size % 2 == 0 ? RegistryKind::MS : RegistryKind::CT;
  WalkResultRows(ctx, kind, search, search.count.total > 0 ? search.count.total : kRowsPerPage);
  return 0;
}
