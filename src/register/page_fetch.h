// One page request of the job, with its pacing and its retries: the one place
// that decides whether a transfer is tried again, whatever the transport.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/https/transport.h"
#include "register/scan_context.h"

namespace qv {

// A page file that cannot be created or written: nothing later can succeed,
// so the job ends with this error (it names the path).
class PageFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PageRequest {
  static PageRequest Get(std::string url) { return {false, std::move(url), {}, {}}; }
  static PageRequest Post(std::string objectPath, std::string body, std::string referrer) {
    return {true, std::move(objectPath), std::move(body), std::move(referrer)};
  }

  bool post = false;
  std::string target;    // the full URL of a GET, the object path of a POST
  std::string body;      // POST only
  std::string referrer;  // POST only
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
// fails like a lost connection, a page holding a zero byte as a DamagedPage.
// A transient failure is tried again up to ctx.retries times, after an extra
// WaitBeforeRetry that a stop request cuts short. A stopped transfer returns at once
// (kind Stopped, no pause). The first failure left after the retries is noted
// in ctx.counters.firstFailure. Throws PageFileError for a page file problem.
TransferResult FetchPage(ScanContext& ctx, const PageRequest& request,
                         std::chrono::milliseconds pacing);

}  // namespace qv
