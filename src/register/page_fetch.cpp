#include "register/page_fetch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/page_lines.h"
#include "common/user_agents.h"
#include "platform/files.h"
#include "platform/https/page_transfer.h"

namespace qv {

namespace {

using namespace std::chrono_literals;

// A stop request is noticed between slices of a retry wait.
constexpr auto kWaitSlice = 250ms;
constexpr int kLongestWaitDoubling = 5;  // 2 s doubled at most five times: 64 s
// The longest wait a server's Retry-After gets.
constexpr std::chrono::milliseconds kLongestRetryAfter = 120s;

// Whether the page file holds a zero byte; a file that cannot be read counts
// as holding one.
bool HoldsZeroByte(const std::filesystem::path& pageFile) {
  UniqueCFile file = OpenCFile(pageFile, "rb");
  if (!file) return true;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got > 0 && std::memchr(buffer.data(), '\0', got) != nullptr) return true;
    if (got < buffer.size()) return std::ferror(file.get()) != 0;
  }
}

void Reject(const ScanContext& ctx, TransferResult& result, TransferFailure failure,
            std::string why) {
  std::error_code ignored;
  std::filesystem::remove(ctx.pageFile, ignored);
  result.ok = false;
  result.failure = failure;
  result.error = std::move(why);
}

// The register never answers a page with nothing in it, and its pages are
// text: an empty answer is one that did not come, and a zero byte is damage
// on the way (the scanners would read the page as ending there). A page the
// request does not recognise is no better.
void RejectDamagedPage(const ScanContext& ctx, const PageRequest& request, TransferResult& result) {
  if (!result.ok) return;
  std::error_code error;
  if (std::filesystem::file_size(ctx.pageFile, error) == 0 && !error) {
    Reject(ctx, result, TransferFailure::ConnectionLost, "the answer was empty");
  } else if (HoldsZeroByte(ctx.pageFile)) {
    Reject(ctx, result, TransferFailure::DamagedPage, "the page holds a zero byte");
  } else if (request.check) {
    std::vector<std::string> lines;
    LoadPageLines(ctx.pageFile, lines);
    if (std::string why = request.check(lines); !why.empty()) {
      Reject(ctx, result, TransferFailure::DamagedPage, std::move(why));
    }
  }
}

// The request as it goes on the wire: a GET draws its browser text, a POST
// goes to the register's origin with the one POST text.
HttpRequest WireRequest(ScanContext& ctx, const PageRequest& request) {
  if (request.post) {
    return {ctx.origin + request.target, std::string(PostAgent()), true, request.body,
            request.referrer};
  }
  return {request.target, std::string(GetAgents()[ctx.agents.get().Next()]), false, {}, {}};
}

TransferResult Send(ScanContext& ctx, const PageRequest& request) {
  ++ctx.counters.requestsSent;
  TransferResult result = TransferToPageFile(ctx.http, WireRequest(ctx, request), ctx.pageFile);
  RejectDamagedPage(ctx, request, result);
  return result;
}

void WaitUnlessStopped(ScanContext& ctx, std::chrono::milliseconds wait) {
  while (wait > 0ms && !ctx.StopRequested()) {
    const auto slice = std::min(wait, std::chrono::milliseconds(kWaitSlice));
    ctx.pause(slice);
    wait -= slice;
  }
}

void NoteFailure(ScanContext& ctx, const PageRequest& request, const TransferResult& result) {
  if (!ctx.counters.firstFailure.empty()) return;
  std::string note =
      DescribeFailure(result) + " (" + (request.post ? "search " : "") + request.target + ")";
  if (!result.error.empty()) note += ": " + result.error;
  ctx.counters.firstFailure = std::move(note);
  ctx.counters.firstFailureKind = result.failure;
  ctx.counters.firstFailureStatus = result.status;
}

}  // namespace

std::chrono::milliseconds RetryWait(int attempt) {
  return 2000ms * (1 << std::clamp(attempt, 0, kLongestWaitDoubling));
}

std::chrono::milliseconds WaitBeforeRetry(const TransferResult& result, int attempt,
                                          std::chrono::system_clock::time_point now) {
  const std::chrono::milliseconds usual = RetryWait(attempt);
  const bool busy = result.status == 429 || result.status == 503;
  if (!busy || result.retryAfter.empty()) return usual;
  const auto asked = RetryAfterDelay(result.retryAfter, now);
  if (!asked) return usual;
  return std::max(usual, std::min<std::chrono::milliseconds>(*asked, kLongestRetryAfter));
}

TransferResult FetchPage(ScanContext& ctx, const PageRequest& request,
                         std::chrono::milliseconds pacing) {
  TransferResult result;
  for (int attempt = 0;; ++attempt) {
    result = Send(ctx, request);
    if (!result.ok && ctx.StopRequested()) {
      // Whatever ended it, a transfer that failed once a stop was requested
      // is not a failure of the register.
      result.failure = TransferFailure::Stopped;
      return result;
    }
    if (result.failure == TransferFailure::PageFile) throw PageFileError(result.error);
    ctx.pause(pacing);
    if (result.ok || !IsTransientFailure(result) || attempt >= ctx.retries) break;
    WaitUnlessStopped(ctx, WaitBeforeRetry(result, attempt, std::chrono::system_clock::now()));
    if (ctx.StopRequested()) {
      result.failure = TransferFailure::Stopped;
      return result;
    }
  }
  if (!result.ok) NoteFailure(ctx, request, result);
  return result;
}

}  // namespace qv
