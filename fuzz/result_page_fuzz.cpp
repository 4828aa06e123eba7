// The result page as the job reads it: the count, then the walk over the
// result rows. Detail pages are answered 404 at once, so only the result
// page's own reading is exercised.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/page_lines.h"
#include "register/search.h"

namespace {

class NoPages final : public qv::HttpTransport {
 public:
  qv::TransferResult Send(const qv::HttpRequest&, qv::BodySink&) override {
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
  // The page file is made before each (refused) detail transfer, so it must
  // be a place that takes files.
  static const std::filesystem::path pageFile =
      std::filesystem::temp_directory_path() / ("qv-fuzz-page-" + std::to_string(::getpid()));
  static DroppedRows rows;
  const std::atomic<bool> stop{false};
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  ScanCounters counters;
  ScanContext ctx{
      .http = http,
      .pageFile = pageFile,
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
