// An in-memory HttpTransport for engine tests: pages by URL, one search page
// per posted form, every request recorded.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/http_transport.h"

namespace qv::test {

class FakeTransport : public HttpTransport {
 public:
  struct Request {
    std::string method;  // "GET" or "POST"
    std::string target;  // the URL for a GET, the object path for a POST
    std::string body;
    std::string referrer;
  };

  // Page answered for a GET of `url`; a URL without a page fails the transfer
  // as answered 404.
  void SetPage(const std::string& url, std::string bytes) { pages_[url] = std::move(bytes); }

  // Pages answered for POSTs, in order; once they run out, POSTs fail (404).
  void AddSearchPage(std::string bytes) { searchPages_.push_back(std::move(bytes)); }

  // The request with this 1-based number fails whatever its page (a transfer
  // cut off midway).
  void FailRequest(std::size_t number) { failing_.push_back(number); }

  // The request with this 1-based number fails with `result` whatever its page.
  void FailRequestWith(std::size_t number, TransferResult result) {
    failingWith_[number] = std::move(result);
  }

  // Runs after every request has been recorded (for stop tests).
  void OnRequest(std::function<void(const Request&)> hook) { hook_ = std::move(hook); }

  const std::vector<Request>& Requests() const { return requests_; }

  TransferResult HttpGetToFile(const std::string& url,
                               const std::filesystem::path& pageFile) override {
    Record({"GET", url, {}, {}});
    if (auto failure = ScriptedFailure(pageFile)) return *failure;
    auto it = pages_.find(url);
    if (it == pages_.end() || Failing()) return Fail(pageFile);
    return Deliver(it->second, pageFile);
  }

  TransferResult HttpPostFormToFile(const std::string& body, const std::filesystem::path& pageFile,
                                    const std::string& objectPath,
                                    const std::string& referrer) override {
    Record({"POST", objectPath, body, referrer});
    if (auto failure = ScriptedFailure(pageFile)) return *failure;
    if (nextSearch_ >= searchPages_.size() || Failing()) return Fail(pageFile);
    return Deliver(searchPages_[nextSearch_++], pageFile);
  }

 private:
  void Record(Request request) {
    requests_.push_back(std::move(request));
    if (hook_) hook_(requests_.back());
  }
  bool Failing() const {
    return std::find(failing_.begin(), failing_.end(), requests_.size()) != failing_.end();
  }
  std::optional<TransferResult> ScriptedFailure(const std::filesystem::path& pageFile) const {
    auto it = failingWith_.find(requests_.size());
    if (it == failingWith_.end()) return std::nullopt;
    std::filesystem::remove(pageFile);
    return it->second;
  }
  static TransferResult Fail(const std::filesystem::path& pageFile) {
    std::filesystem::remove(pageFile);
    return {false, 404, TransferFailure::HttpStatus, "no such page"};
  }
  static TransferResult Deliver(const std::string& bytes, const std::filesystem::path& pageFile) {
    std::ofstream out(pageFile, std::ios::binary | std::ios::trunc);
    out << bytes;
    return {true, 200, TransferFailure::None, {}};
  }

  std::map<std::string, std::string> pages_;
  std::vector<std::string> searchPages_;
  std::size_t nextSearch_ = 0;
  std::vector<std::size_t> failing_;
  std::map<std::size_t, TransferResult> failingWith_;
  std::vector<Request> requests_;
  std::function<void(const Request&)> hook_;
};

// Forwards to a transport the test keeps, for code that owns its transport.
class BorrowedTransport : public HttpTransport {
 public:
  explicit BorrowedTransport(HttpTransport& inner) : inner_(inner) {}
  TransferResult HttpGetToFile(const std::string& url,
                               const std::filesystem::path& pageFile) override {
    return inner_.HttpGetToFile(url, pageFile);
  }
  TransferResult HttpPostFormToFile(const std::string& body, const std::filesystem::path& pageFile,
                                    const std::string& objectPath,
                                    const std::string& referrer) override {
    return inner_.HttpPostFormToFile(body, pageFile, objectPath, referrer);
  }

 private:
  HttpTransport& inner_;
};

}  // namespace qv::test
