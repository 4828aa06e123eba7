#include "job/worker_thread.h"

#include <utility>

namespace qv {

TMyThread::TMyThread(JobSetup setup, std::unique_ptr<HttpTransport> http, JobObserver& observer,
                     Pause pause) {
  // The flags are set before the thread starts, so the front end never reads
  // a stale state from the moment the worker exists.
  flags_.runningFlag = true;
  thread_ = std::thread(
      [this, setup = std::move(setup), http = std::move(http), &observer,
       pause = std::move(pause)] { RunRetrievalJob(setup, *http, observer, flags_, pause); });
}

TMyThread::~TMyThread() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace qv
