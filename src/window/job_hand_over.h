// JobHandOver: runs a worker's observer calls on the window thread while the
// worker waits for them, without ever letting either side wait for the other
// forever.
//
// The worker thread calls the JobObserver methods. Each one parks the call,
// posts a Deliver() to the window thread and waits until the window side has
// run it. Release() ends the arrangement: a waiting call returns at once,
// later calls return without reaching the window, and a Deliver() that
// arrives late does nothing. Release() is what makes it safe for the window
// thread to join the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "job/retrieval_job.h"

namespace qv {

class JobHandOver final : public JobObserver, public std::enable_shared_from_this<JobHandOver> {
 public:
  // Runs a task on the window thread later; callable from any thread.
  using PostToWindow = std::function<void(std::function<void()>)>;

  // `windowSide` gets every call on the window thread. `endReturned` is
  // posted to the window thread once EndHandedOver() has become true.
  static std::shared_ptr<JobHandOver> Create(JobObserver& windowSide, PostToWindow post,
                                             std::function<void()> endReturned);
  JobHandOver(const JobHandOver&) = delete;
  JobHandOver& operator=(const JobHandOver&) = delete;

  // Window thread: every pending and later call returns at once without
  // reaching the window side; the worker carries on by itself.
  void Release();

  // True once the job's end notification has returned to the worker (run by
  // the window side, or skipped after Release()). From then on the worker only
  // leaves its thread, so joining it cannot wait on the window.
  bool EndHandedOver() const { return endHandedOver_.load(); }

  // Window thread: a call is being run by the window side right now (it may
  // be inside a modal message box), so the window side must stay.
  bool Delivering() const { return delivering_; }

  // Worker thread.
  void ResetProgress(int prefectureCount) override;
  void StepProgress(const StatusSnapshot& status) override;
  void ShowStatus(const StatusSnapshot& status) override;
  void JobEnded(const JobReport& report) override;

 private:
  JobHandOver(JobObserver& windowSide, PostToWindow post, std::function<void()> endReturned);
  void Deliver();
  void HandOver(std::function<void(JobObserver&)> call);

  JobObserver& windowSide_;
  PostToWindow post_;
  std::function<void()> endReturned_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::function<void(JobObserver&)> pending_;  // guarded by mutex_
  std::uint64_t posted_ = 0;                   // guarded by mutex_
  std::uint64_t answeredCount_ = 0;            // guarded by mutex_
  bool released_ = false;                      // guarded by mutex_
  std::atomic<bool> endHandedOver_{false};
  bool delivering_ = false;  // window thread only
};

}  // namespace qv
