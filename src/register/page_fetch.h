// One page request of the job, with its pacing and its retries: the one place
// that decides whether a transfer is tried again, whatever the transport.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/https/transport.h"
#include "register/scan_context.h"

namespace qv {

// A page file that cannot be created or written: nothing later can succeed,
// so the job ends with this error (it names the path).
class PageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an answer must be to count as the page asked for: empty when its lines
// are such a page, else why they are not. A page that is not is damaged on
// the way or not the register's page at all: it fails like a damaged page.
using PageCheck = std::function<std::string(const std::vector<std::string>& lines)>;

struct PageRequest {
  static PageRequest Get(std::string url) { return {false, std::move(url), {}, {}, {}}; }
  static PageRequest Post(std::string objectPath, std::string body, std::string referrer) {
    return {true, std::move(objectPath), std::move(body), std::move(referrer), {}};
  }
  PageRequest&& Checked(PageCheck pageCheck) && {
    check = std::move(pageCheck);
    return std::move(*this);
  }

  bool post = false;
  std::string target;    // the full URL of a GET, the object path of a POST
  std::string body;      // POST only
  std::string referrer;  // POST only
  PageCheck check;       // none: any page will do
};

// The wait before retry `attempt` (0 for the first retry): 2 s, 4 s, 8 s, ...
std::chrono::milliseconds RetryWait(int attempt);

// The wait before retry `attempt` after `result`: RetryWait, or longer when a
// busy server (429, 503) asks for more with Retry-After, though never more
// than 120 s.
std::chrono::milliseconds WaitBeforeRetry(const TransferResult& result, int attempt,
                                          std::chrono::system_clock::time_point now);

// Sends the request into ctx.pageFile and pauses `pacing` after each attempt.
// Each GET attempt draws its browser text from ctx.agents. An empty answer
// fails like a lost connection, a page holding a zero byte, or one the
// request's check refuses (its reason in `error`), as a DamagedPage.
// A transient failure is tried again up to ctx.retries times, after an extra
// WaitBeforeRetry that a stop request cuts short. A stopped transfer returns at once
// (kind Stopped, no pause). The first failure left after the retries is noted
// in ctx.counters.firstFailure. Throws PageFileError for a page file problem.
TransferResult FetchPage(ScanContext& ctx, const PageRequest& request,
                         std::chrono::milliseconds pacing);

// While it lives, and when `withheld`, the requests sent get no retries: the
// one after a failure whose retries were spent on the same register a moment
// ago only tells whether it still fails.
class RetriesWithheld {
 public:
  RetriesWithheld(ScanContext& ctx, bool withheld) : ctx_(ctx), retries_(ctx.retries) {
    if (withheld) ctx.retries = 0;
  }
  ~RetriesWithheld() { ctx_.retries = retries_; }
  RetriesWithheld(const RetriesWithheld&) = delete;
  RetriesWithheld& operator=(const RetriesWithheld&) = delete;

 private:
  ScanContext& ctx_;
  int retries_;
};

}  // namespace qv
