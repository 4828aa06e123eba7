// JobHandOver: runs a worker's observer calls on the window thread while the
// worker waits for them, without ever letting either side wait for the other
// forever.
//
// The worker thread calls the JobObserver methods. Each one parks the call,
// posts a queued Deliver() to this object's thread (the window thread) and
// waits until the window side has run it. Release() ends the arrangement: a
// waiting call returns at once, later calls return without reaching the
// window, and a Deliver() that arrives late does nothing. Release() is what
// makes it safe for the window thread to join the worker.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "job/retrieval_job.h"

namespace qv {

class JobHandOver final : public QObject, public JobObserver {
  Q_OBJECT
 public:
  // `windowSide` gets every call on this object's thread.
  explicit JobHandOver(JobObserver& windowSide);
  ~JobHandOver() override;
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
  // be inside a modal message box), so this object must not be destroyed.
  bool Delivering() const { return delivering_; }

  // Worker thread.
  void ResetProgress(int prefectureCount) override;
  void StepProgress(const StatusSnapshot& status) override;
  void ShowStatus(const StatusSnapshot& status) override;
  void JobEnded(const JobReport& report) override;

 signals:
  // Emitted once EndHandedOver() has become true; connect it queued.
  void endReturned();

 private:
  Q_INVOKABLE void Deliver();
  void HandOver(std::function<void(JobObserver&)> call);

  JobObserver& windowSide_;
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
