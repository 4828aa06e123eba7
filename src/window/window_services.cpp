#include "window/window_services.h"

#include "platform/program_folder.h"
#include "job/retrieval_job.h"

namespace qv {

WindowServices WithDefaults(WindowServices services) {
  if (services.programFolder.empty()) services.programFolder = ProgramFolder();
  if (!services.pause) services.pause = SleepPause;
  return services;
}

}  // namespace qv
