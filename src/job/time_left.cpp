/*
 * Estimates a job's remaining time from an injected clock and counts the caller feeds in. The
 * constructor records the start; StartPrefecture and EndPrefecture must bracket each prefecture,
 * because EndPrefecture measures from the last StartPrefecture. Left combines the per-request
 * cost, the per-row cost and the mean per finished prefecture.
 */
#include "job/time_left.h"

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

milliseconds Rounded(double ms) {
  // Rounds half up, e.g. 1234.5 ms gives 1235 ms.
  return milliseconds(static_cast<long long>(ms + 0.5));
}

}  // namespace

TimeLeftEstimate::TimeLeftEstimate(SteadyClock clock, int prefectureCount)
    : clock_(std::move(clock)),
      start_(clock_()),
      prefectureStart_(start_),
      prefectureCount_(prefectureCount) {}

void TimeLeftEstimate::PauseTaken(milliseconds duration) {
  pauses_ += duration;
}

void TimeLeftEstimate::StartPrefecture() {
  ++started_;
  prefectureStart_ = clock_();
}

void TimeLeftEstimate::EndPrefecture(int rowsDone) {
  ++finished_;
  finishedRows_ += rowsDone;
  finishedTime_ += duration_cast<milliseconds>(clock_() - prefectureStart_);
}

milliseconds TimeLeftEstimate::Elapsed() const {
  return duration_cast<milliseconds>(clock_() - start_);
}

std::optional<milliseconds> TimeLeftEstimate::Left(const PrefectureWork& current) const {
  const auto now = clock_();
  const double elapsed = static_cast<double>(duration_cast<milliseconds>(now - start_).count());
  const double inCurrent =
      static_cast<double>(duration_cast<milliseconds>(now - prefectureStart_).count());
  const double pauses = static_cast<double>(pauses_.count());
  // What a request takes besides the pause after it.
  const double perRequest =
      current.requestsSent > 0 ? std::max(0.0, elapsed - pauses) / current.requestsSent : 0.0;
  const int rowsDone = RowsDone(current);

  std::optional<double> currentLeft;
  if (current.total > 0) {
    // Elapsed time, pauses included, over every row done; before any row, the nominal pause plus
    // two requests' cost.
    const double perRow = rowsDone > 0 ? elapsed / rowsDone
                                       : static_cast<double>(kNominalRowPause.count()) +
                                             kNominalRowRequests * perRequest;
    // Rows the total announces but no page has listed yet, never below 0.
    const int unlisted = std::max(0, current.total - current.rowsDone - current.listedRowsLeft);
    currentLeft = static_cast<double>(current.listedPauseLeft.count()) +
                  current.listedRequestsLeft * perRequest + unlisted * perRow;
  }

  std::optional<double> perPrefecture;
  if (finished_ > 0) {
    perPrefecture = static_cast<double>(finishedTime_.count()) / finished_;
  } else if (currentLeft) {
    perPrefecture = inCurrent + *currentLeft;
  }
  if (!perPrefecture) return std::nullopt;
  // With the total unknown, the current prefecture is taken to need the mean minus the time
  // already spent in it.
  if (!currentLeft) currentLeft = std::max(0.0, *perPrefecture - inCurrent);

  // Counts the current prefecture as started even before StartPrefecture; e.g. 5 prefectures with
  // 2 started leave 3 after.
  const int after = std::max(0, prefectureCount_ - std::max(started_, 1));
  return Rounded(*currentLeft + after * *perPrefecture);
}

std::string FormatDuration(milliseconds duration) {
  // Rounds to the nearest second and clamps below 0; e.g. 3725600 ms gives 3726 s, which formats
  // as "1:02:06".
  const long long seconds = std::max<long long>(0, (duration.count() + 500) / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

}  // namespace qv
