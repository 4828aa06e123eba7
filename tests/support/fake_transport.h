// An in-memory HttpTransport for engine tests: pages by URL, one search page
// per posted form, every request recorded.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/https/transport.h"

namespace qv::test {

class FakeTransport : public HttpTransport {
 public:
  struct Request {
    std::string method;  // "GET" or "POST"
    std::string target;  // the URL for a GET, the object path for a POST
    std::string body;
    std::string referrer;
    std::string agent;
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

  TransferResult Send(const HttpRequest& request, BodySink& body) override {
    if (request.post) {
      Record({"POST", PathOf(request.url), request.body, request.referrer, request.agent});
    } else {
      Record({"GET", request.url, {}, request.referrer, request.agent});
    }
    if (auto failure = ScriptedFailure()) return *failure;
    if (Failing()) return Fail();
    if (request.post) {
      if (nextSearch_ >= searchPages_.size()) return Fail();
      return Deliver(searchPages_[nextSearch_++], body);
    }
    auto it = pages_.find(request.url);
    if (it == pages_.end()) return Fail();
    return Deliver(it->second, body);
  }

 private:
  void Record(Request request) {
    requests_.push_back(std::move(request));
    if (hook_) hook_(requests_.back());
  }
  bool Failing() const {
    return std::find(failing_.begin(), failing_.end(), requests_.size()) != failing_.end();
  }
  std::optional<TransferResult> ScriptedFailure() const {
    auto it = failingWith_.find(requests_.size());
    if (it == failingWith_.end()) return std::nullopt;
    return it->second;
  }
  // "/path?query" of "https://host/path?query".
  static std::string PathOf(const std::string& url) {
    const auto host = url.find("://");
    const auto path = host == std::string::npos ? 0 : url.find('/', host + 3);
    return path == std::string::npos ? "/" : url.substr(path);
  }
  static TransferResult Fail() {
    return {false, 404, TransferFailure::HttpStatus, "no such page", {}};
  }
  static TransferResult Deliver(const std::string& bytes, BodySink& body) {
    if (!body.Take(bytes)) return {false, 200, TransferFailure::SinkRefused, "refused", {}};
    return {true, 200, TransferFailure::None, {}, {}};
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
  TransferResult Send(const HttpRequest& request, BodySink& body) override {
    return inner_.Send(request, body);
  }

 private:
  HttpTransport& inner_;
};

}  // namespace qv::test
