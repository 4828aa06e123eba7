// TMyThread: the worker that runs one retrieval job on its own thread.
#pragma once

#include <memory>
#include <thread>

#include "job/retrieval_job.h"

namespace qv {

class TMyThread {
 public:
  // Starts the job at once. The observer must outlive the worker.
  TMyThread(JobSetup setup, std::unique_ptr<HttpTransport> http, JobObserver& observer,
            Pause pause = SleepPause);
  // Waits for the job's thread to end. Never destroy a worker from inside one
  // of its observer calls.
  ~TMyThread();
  TMyThread(const TMyThread&) = delete;
  TMyThread& operator=(const TMyThread&) = delete;

  void RequestStop() { flags_.stopRequested = true; }
  const JobFlags& Flags() const { return flags_; }

 private:
  JobFlags flags_;
  std::thread thread_;
};

}  // namespace qv
