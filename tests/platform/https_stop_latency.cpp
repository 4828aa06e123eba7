// Measures how long a stop request takes to end a transfer that the server
// keeps open: a stall after the headers and a one-byte-a-second trickle, ten
// tries each. Run through tests/windows/with_test_server.sh like the
// contract suite; prints one line per try and a summary per kind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/https/https_transport.h"
#include "platform/https/page_transfer.h"

int main() {
  using Clock = std::chrono::steady_clock;
  const char* origin = std::getenv("QV_TEST_ORIGIN");
  const char* state = std::getenv("QV_TEST_STATE");
  if (origin == nullptr || state == nullptr) {
    std::fprintf(stderr, "run through tests/windows/with_test_server.sh\n");
    return 2;
  }
  qv::TransportSettings settings;
  settings.origin = origin;
  settings.caFile = (std::filesystem::path(state) / "cert.pem").string();
  const std::filesystem::path page = std::filesystem::temp_directory_path() / "qv-stop-latency.dat";
  for (const std::string path : {"/stall", "/trickle?n=100&every=1"}) {
    std::vector<double> latencies;
    for (int attempt = 1; attempt <= 10; ++attempt) {
      std::atomic<bool> stop{false};
      auto http = qv::MakeHttpsTransport(settings);
      http->SetStopFlag(&stop);
      Clock::time_point stoppedAt;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stoppedAt = Clock::now();
        stop = true;
      });
      const qv::TransferResult result = qv::TransferToPageFile(
          *http, {std::string(origin) + path, "latency", false, {}, {}}, page);
      const Clock::time_point returned = Clock::now();
      stopper.join();
      const double ms = std::chrono::duration<double, std::milli>(returned - stoppedAt).count();
      latencies.push_back(ms);
      std::printf("%s try %d: %s after the stop, %.0f ms\n", path.c_str(), attempt,
                  qv::DescribeFailure(result).c_str(), ms);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%s: min %.0f ms, median %.0f ms, max %.0f ms\n", path.c_str(), latencies.front(),
                latencies[latencies.size() / 2], latencies.back());
  }
  return 0;
}
