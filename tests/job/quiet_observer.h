// A job observer that only keeps the job's report.
#pragma once

#include "job/retrieval_job.h"

namespace qv::test {

class QuietObserver : public JobObserver {
 public:
  void ResetProgress(int) override {}
  void StepProgress(const StatusSnapshot&) override {}
  void ShowStatus(const StatusSnapshot&) override {}
  void JobEnded(const JobReport& ended) override { report = ended; }
  JobReport report;
};

}  // namespace qv::test
