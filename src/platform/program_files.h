// Where the program keeps its own files: the settings file and the page file.
//
// A program in a folder of its own (an unpacked archive, a build folder) keeps
// them beside itself: portable use. An installed program keeps the settings in
// the user's configuration folder and the page file in a private temporary
// folder. An installed program is told apart by where it sits: in a folder
// named "bin", the layout an install gives (<prefix>/bin). A bin folder is
// shared with other programs, so it is never the place for this program's
// settings, even when the user may write it (~/.local/bin).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kSettingsFileName = "qvn.ini";
inline constexpr std::string_view kSettingsFolderName = "quorvane";
// The same folder under Windows' application-data folder, named as Windows
// programs name theirs.
inline constexpr std::string_view kAppDataFolderName = "Quorvane";
// What a CMake build folder holds at its top, beside the programs it builds.
inline constexpr std::string_view kBuildTreeMark = "CMakeCache.txt";

// What the choice depends on, as this system reports it.
struct ProgramFilesFacts {
  std::filesystem::path programFolder;
  bool settingsBesideProgram = false;  // a qvn.ini sits in the program folder
  bool inBuildTree = false;            // the program folder is a CMake build folder
  bool programFolderWritable = false;
  std::string configHome;  // $XDG_CONFIG_HOME, empty when unset
  std::string home;        // the user's home folder, empty when unknown
  // Windows: the user's application-data folder (%APPDATA%, UTF-8), which
  // holds the per-user settings in place of $XDG_CONFIG_HOME; empty elsewhere.
  std::string appData;
};

struct ProgramFiles {
  // True: the settings file and the page file live in the program folder.
  // False: the settings file is per user, the page file goes into a
  // PrivateTempFolder.
  bool portable = true;
  std::filesystem::path programFolder;
  std::filesystem::path settingsFile;  // the qvn.ini in use
};

// The rule: portable when a qvn.ini sits beside the program, when it runs
// from its build folder, or when it sits in a folder of its own (not named
// "bin") that it may write. Otherwise (installed, or a folder of its own that
// cannot hold the settings, such as one under C:\Program Files) the per-user
// folder: %APPDATA%\Quorvane\qvn.ini where an application-data folder is
// known, else $XDG_CONFIG_HOME/quorvane/qvn.ini, an unset, empty or relative
// $XDG_CONFIG_HOME meaning ~/.config. Without any of them the program folder
// is kept.
ProgramFiles PlaceProgramFiles(const ProgramFilesFacts& facts);

// The rule applied to the running program.
ProgramFiles LocateProgramFiles();

// Makes sure the settings file can be created: in portable use the program
// folder must exist; otherwise the per-user folder is made (private to the
// user) when missing. False when it cannot be.
bool PrepareSettingsFolder(const ProgramFiles& files);

}  // namespace qv
