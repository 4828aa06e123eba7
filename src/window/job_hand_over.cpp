/*
 * Each worker call takes a ticket by bumping posted_, stores its call in the single pending_ slot
 * and blocks until answeredCount_ reaches that ticket or released_ is set. Deliver(), on the
 * window thread, empties the slot under the mutex and counts one answer when the call leaves. One
 * slot is enough because each caller blocks until its call is answered.
 */
#include "window/job_hand_over.h"

#include <utility>

namespace qv {

std::shared_ptr<JobHandOver> JobHandOver::Create(JobObserver& windowSide, PostToWindow post,
                                                 std::function<void()> endReturned) {
  // Plain new, because the constructor is private and std::make_shared cannot reach it.
  return std::shared_ptr<JobHandOver>(
      new JobHandOver(windowSide, std::move(post), std::move(endReturned)));
}

JobHandOver::JobHandOver(JobObserver& windowSide, PostToWindow post,
                         std::function<void()> endReturned)
    : windowSide_(windowSide), post_(std::move(post)), endReturned_(std::move(endReturned)) {}

void JobHandOver::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    pending_ = nullptr;
  }
  answered_.notify_all();
}

void JobHandOver::HandOver(std::function<void(JobObserver&)> call) {
  std::unique_lock lock(mutex_);
  if (released_) return;
  pending_ = std::move(call);
  // Tickets count up from 1, so the wait below ends exactly when this call has been answered.
  const std::uint64_t ticket = ++posted_;
  lock.unlock();
  // The posted task carries nothing but the request to look at pending_,
  // which is handed over under the mutex; it keeps this object alive.
  post_([self = shared_from_this()] { self->Deliver(); });
  lock.lock();
  // Release() wakes this wait through released_ even when the posted Deliver() never runs.
  answered_.wait(lock, [&] { return released_ || answeredCount_ >= ticket; });
}

void JobHandOver::Deliver() {
  std::function<void(JobObserver&)> call;
  {
    std::lock_guard lock(mutex_);
    // A Deliver() that arrives after Release(), or finds the slot already taken, returns without
    // running anything.
    if (released_ || !pending_) return;
    call = std::move(pending_);
    pending_ = nullptr;
  }
  // The worker is answered however the window side leaves the call, also
  // when it throws.
  struct Answer {
    JobHandOver& self;
    ~Answer() {
      self.delivering_ = false;
      {
        std::lock_guard lock(self.mutex_);
        ++self.answeredCount_;
      }
      self.answered_.notify_all();
    }
  } answer{*this};
  delivering_ = true;
  call(windowSide_);
}

void JobHandOver::ResetProgress(int prefectureCount) {
  HandOver([prefectureCount](JobObserver& side) { side.ResetProgress(prefectureCount); });
}

void JobHandOver::StepProgress(const StatusSnapshot& status) {
  HandOver([status](JobObserver& side) { side.StepProgress(status); });
}

void JobHandOver::ShowStatus(const StatusSnapshot& status) {
  HandOver([status](JobObserver& side) { side.ShowStatus(status); });
}

void JobHandOver::JobEnded(const JobReport& report) {
  HandOver([report](JobObserver& side) { side.JobEnded(report); });
  // Set only after HandOver() has returned, so the window side has already run JobEnded, or
  // Release() skipped it.
  endHandedOver_ = true;
  // Posted after the flag is set, so endReturned_ sees EndHandedOver() true when it runs.
  if (endReturned_) post_(endReturned_);
}

}  // namespace qv
