// The estimate of a running job's time left, from what the job has seen so
// far: the requests and pauses the current prefecture's listed rows still
// cost, each request taking as long as the requests so far took on average;
// the mean time per row for rows not listed yet; and the mean time per
// finished prefecture for the prefectures still to come.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qv {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// What the current prefecture still holds, as the scanners count it.
struct PrefectureWork {
  int rowsDone = 0;            // result rows handled so far
  int total = 0;               // announced matches; 0 or less: not known (or none)
  int listedRowsLeft = 0;      // rows on the result page in hand not handled yet
  int listedRequestsLeft = 0;  // the requests those rows cost
  std::chrono::milliseconds listedPauseLeft{0};  // and the pauses
  int requestsSent = 0;                          // by the whole job so far
};

class TimeLeftEstimate {
 public:
  // Before any row is done, a row is taken to cost a summary and an office
  // page.
  static constexpr std::chrono::milliseconds kNominalRowPause{800};
  static constexpr int kNominalRowRequests = 2;

  TimeLeftEstimate(SteadyClock clock, int prefectureCount);

  void PauseTaken(std::chrono::milliseconds duration);
  void StartPrefecture();
  void EndPrefecture(int rowsDone);

  std::chrono::milliseconds Elapsed() const;
  int RowsDone(const PrefectureWork& current) const { return finishedRows_ + current.rowsDone; }
  // Nothing before the first count is known.
  std::optional<std::chrono::milliseconds> Left(const PrefectureWork& current) const;

 private:
  SteadyClock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point prefectureStart_;
  int prefectureCount_;
  int started_ = 0;
  int finished_ = 0;
  int finishedRows_ = 0;
  std::chrono::milliseconds finishedTime_{0};
  std::chrono::milliseconds pauses_{0};
};

// A duration as "h:mm:ss" (rounded to the second), the hours in as many
// digits as they take.
std::string FormatDuration(std::chrono::milliseconds duration);

}  // namespace qv
