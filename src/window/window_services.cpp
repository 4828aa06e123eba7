/*
 * Swaps in LocateProgramFiles() for the whole files member only when settingsFile is empty, and
 * SleepPause when pause is unset.
 */
#include "window/window_services.h"

#include "job/retrieval_job.h"

namespace qv {

WindowServices WithDefaults(WindowServices services) {
  if (services.files.settingsFile.empty()) services.files = LocateProgramFiles();
  if (!services.pause) services.pause = SleepPause;
  return services;
}

}  // namespace qv
