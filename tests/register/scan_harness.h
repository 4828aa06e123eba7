// A ScanContext over a fake transport: pauses and status calls are recorded,
// rows are kept in memory, the page file lives in the test's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/page_lines.h"
#include "platform/cp932.h"
#include "register/scan_context.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qv::test {

class RecordingSink : public RecordSink {
 public:
  void AppendCompanyRecord(const CompanyRecord& record) override { rows.push_back(record); }
  std::vector<CompanyRecord> rows;
};

inline std::filesystem::path TestPageFile() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return test::UniqueTempPath("qv_page_" + std::string(info->test_suite_name()) + "_" +
                              info->name() + "_");
}

struct ScanHarness {
  ScanHarness() = default;
  ~ScanHarness() { std::filesystem::remove(pageFile); }
  ScanHarness(const ScanHarness&) = delete;
  ScanHarness& operator=(const ScanHarness&) = delete;

  std::vector<long long> PausesMs() const {
    std::vector<long long> ms;
    for (auto d : pauses) ms.push_back(d.count());
    return ms;
  }
  std::vector<std::string> RequestTargets() const {
    std::vector<std::string> targets;
    for (const auto& r : http.Requests()) targets.push_back(r.method + " " + r.target);
    return targets;
  }

  FakeTransport http;
  std::filesystem::path pageFile = TestPageFile();
  std::atomic<bool> stop{false};
  std::atomic<JobOutcome> outcome{JobOutcome::NoRecords};
  RecordingSink sink;
  ScanCounters counters;
  std::vector<std::chrono::milliseconds> pauses;
  int statusCalls = 0;
  ScanContext ctx{http,
                  pageFile,
                  "https://registry.test",
                  [this](std::chrono::milliseconds d) { pauses.push_back(d); },
                  stop,
                  outcome,
                  sink,
                  [this] { ++statusCalls; },
                  counters};
};

// Page lines of a fixture written in UTF-8, one "\n" per line.
inline std::vector<std::string> PageLines(const std::string& utf8) {
  return SplitPageLines(Cp932(utf8));
}

}  // namespace qv::test
