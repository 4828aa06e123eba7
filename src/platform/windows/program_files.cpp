#include "platform/program_files.h"

#include <system_error>

#include "platform/program_folder.h"

namespace qv {

// A Windows program keeps its files beside itself, as the unpacked package
// has them.
ProgramFiles LocateProgramFiles() {
  ProgramFilesFacts facts;
  facts.programFolder = ProgramFolder();
  facts.settingsBesideProgram = true;
  return PlaceProgramFiles(facts);
}

bool PrepareSettingsFolder(const ProgramFiles& files) {
  std::error_code error;
  return std::filesystem::is_directory(files.settingsFile.parent_path(), error);
}

}  // namespace qv
