#include "register/page_fetch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qv {

namespace {

using namespace std::chrono_literals;

// A stop request is noticed between slices of a retry wait.
constexpr auto kWaitSlice = 250ms;
constexpr int kLongestWaitDoubling = 5;  // 2 s doubled at most five times: 64 s

// The register never answers a page with nothing in it; an empty answer is
// one that did not come.
void RejectEmptyPage(const ScanContext& ctx, TransferResult& result) {
  std::error_code error;
  if (!result.ok || std::filesystem::file_size(ctx.pageFile, error) != 0 || error) return;
  std::filesystem::remove(ctx.pageFile, error);
  result.ok = false;
  result.failure = TransferFailure::ConnectionLost;
  result.error = "the answer was empty";
}

TransferResult Send(ScanContext& ctx, const PageRequest& request) {
  ++ctx.counters.requestsSent;
  TransferResult result = request.post
                              ? ctx.http.HttpPostFormToFile(request.body, ctx.pageFile,
                                                            request.target, request.referrer)
                              : ctx.http.HttpGetToFile(request.target, ctx.pageFile);
  RejectEmptyPage(ctx, result);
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
    WaitUnlessStopped(ctx, RetryWait(attempt));
    if (ctx.StopRequested()) {
      result.failure = TransferFailure::Stopped;
      return result;
    }
  }
  if (!result.ok) NoteFailure(ctx, request, result);
  return result;
}

}  // namespace qv
