/*
 * Picks the settings file from facts gathered elsewhere, so the rule runs without touching the
 * system; any path that finds no usable per-user folder returns the portable program-folder
 * default set first.
 */
#include "platform/program_files.h"

#include "platform/utf8_path.h"

namespace qv {

ProgramFiles PlaceProgramFiles(const ProgramFilesFacts& facts) {
  ProgramFiles files;
  files.programFolder = facts.programFolder;
  files.settingsFile = facts.programFolder / kSettingsFileName;
  // Only the folder's own name counts: /usr/local/bin counts as installed, /opt/qv does not.
  const bool installed = facts.programFolder.filename() == "bin";
  if (facts.settingsBesideProgram || facts.inBuildTree ||
      (!installed && facts.programFolderWritable)) {
    return files;
  }

  // An application-data folder comes before the XDG folders; an empty or relative one is passed
  // over.
  if (const std::filesystem::path appData = Utf8Path(facts.appData);
      !appData.empty() && appData.is_absolute()) {
    files.portable = false;
    files.settingsFile = appData / kAppDataFolderName / kSettingsFileName;
    return files;
  }
  std::filesystem::path configHome = facts.configHome;
  if (configHome.empty() || configHome.is_relative()) {
    std::filesystem::path home = facts.home;
    // With no absolute config folder and no absolute home, the portable default stays.
    if (home.empty() || home.is_relative()) return files;
    configHome = home / ".config";
  }
  files.portable = false;
  files.settingsFile = configHome / kSettingsFolderName / kSettingsFileName;
  return files;
}

}  // namespace qv
