// Windows keeps the settings file and the page file beside the program.
#include "platform/program_files.h"

#include <system_error>

#include "platform/program_folder.h"

namespace qv {

ProgramFiles LocateProgramFiles() {
  ProgramFiles files;
  files.programFolder = ProgramFolder();
  files.settingsFile = files.programFolder / kSettingsFileName;
  return files;
}

bool PrepareSettingsFolder(const ProgramFiles& files) {
  std::error_code error;
  return std::filesystem::is_directory(files.settingsFile.parent_path(), error);
}

}  // namespace qv
