// What the window tests run as jobs: a small 東京都 register on the fake
// transport, and a gate that holds a worker inside a transfer.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "register/detail_pages.h"
#include "support/fake_transport.h"
#include "support/register_pages.h"

namespace qv::test {

inline constexpr const char* kTestOrigin = "https://127.0.0.1:9";

inline std::string BusinessId(int n) {
  return "B" + std::to_string(1000 + n);
}

// 東京都's search lists `rows` businesses; with `details`, each has its pages.
inline std::function<void(FakeTransport&)> TokyoPages(int rows, bool details = true,
                                                      std::string countText = {}) {
  return [=](FakeTransport& transport) {
    std::vector<ListedOffice> listed;
    for (int n = 1; n <= rows; ++n) listed.push_back({BusinessId(n), "本店"});
    transport.AddSearchPage(
        ResultPage(countText.empty() ? std::to_string(rows) : countText, listed));
    if (!details) return;
    for (int n = 1; n <= rows; ++n) {
      transport.SetPage(CondominiumSummaryUrl(kTestOrigin, BusinessId(n)),
                        CondominiumSummaryPage("国土交通大臣（１）第00" + std::to_string(n) + "号",
                                               "株式会社テスト", "テスト", "東京都千代田区１－１"));
      transport.SetPage(
          CondominiumOfficeUrl(kTestOrigin, BusinessId(n)),
          OfficePage({{"本店", "〒100-0001<br />東京都千代田区１－１", "03-0000-0000"}}));
    }
  };
}

// Holds a worker inside a transfer until the test opens it.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool reached_ = false;
  bool open_ = false;
};

// TokyoPages whose first detail request waits at `gate`.
inline std::function<void(FakeTransport&)> GatedTokyoPages(std::shared_ptr<Gate> gate,
                                                           int rows = 2) {
  return [gate, rows](FakeTransport& transport) {
    TokyoPages(rows)(transport);
    transport.OnRequest([gate](const FakeTransport::Request& request) {
      if (request.method == "GET") gate->Pass();
    });
  };
}

}  // namespace qv::test
