/*
 * Collects the facts PlaceProgramFiles uses to place the program's files: the program folder,
 * whether a settings file or build-tree mark sits in it, whether it is writable, XDG_CONFIG_HOME
 * and the home folder. PrepareSettingsFolder then makes sure the chosen settings folder exists.
 */
#include "platform/program_files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/program_folder.h"

namespace qv {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// HOME wins when set and non-empty; otherwise the password entry of the real user ID is used, and
// an empty string when neither gives a folder.
std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace

ProgramFiles LocateProgramFiles() {
  ProgramFilesFacts facts;
  facts.programFolder = ProgramFolder();
  std::error_code error;
  facts.settingsBesideProgram =
      std::filesystem::exists(facts.programFolder / kSettingsFileName, error);
  facts.inBuildTree = std::filesystem::exists(facts.programFolder / kBuildTreeMark, error);
  facts.programFolderWritable = ::access(facts.programFolder.c_str(), W_OK) == 0;
  facts.configHome = Environment("XDG_CONFIG_HOME");
  facts.home = HomeFolder();
  return PlaceProgramFiles(facts);
}

bool PrepareSettingsFolder(const ProgramFiles& files) {
  const std::filesystem::path folder = files.settingsFile.parent_path();
  std::error_code error;
  // A portable layout never creates its folder: it must already exist.
  if (files.portable) return std::filesystem::is_directory(folder, error);
  if (std::filesystem::is_directory(folder, error)) return true;
  // Made one level at a time so that the folders made here are private.
  std::filesystem::path path;
  for (const auto& part : folder) {
    path /= part;
    if (std::filesystem::is_directory(path, error)) continue;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return std::filesystem::is_directory(folder, error);
}

}  // namespace qv
