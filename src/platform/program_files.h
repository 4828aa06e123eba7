// Where the program keeps its own files: the settings file and the page file.
//
// A program in a folder of its own (an unpacked archive, a build folder) keeps
// them beside itself: portable use. An installed program, whose folder the
// user cannot write, keeps the settings in the user's configuration folder and
// the page file in a private temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view kSettingsFileName = "qvn.ini";
inline constexpr std::string_view kSettingsFolderName = "quorvane";

// What the choice depends on, as this system reports it.
struct ProgramFilesFacts {
  std::filesystem::path programFolder;
  bool settingsBesideProgram = false;  // a qvn.ini sits in the program folder
  bool programFolderWritable = false;
  std::string configHome;  // $XDG_CONFIG_HOME, empty when unset
  std::string home;        // the user's home folder, empty when unknown
};

struct ProgramFiles {
  // True: the settings file and the page file live in the program folder.
  // False: the settings file is per user, the page file goes into a
  // PrivateTempFolder.
  bool portable = true;
  std::filesystem::path programFolder;
  std::filesystem::path settingsFile;  // the qvn.ini in use
};

// The rule: portable when a qvn.ini sits beside the program or its folder is
// writable; otherwise $XDG_CONFIG_HOME/quorvane/qvn.ini, an unset, empty or
// relative $XDG_CONFIG_HOME meaning ~/.config. Without a home folder either,
// the program folder is kept.
ProgramFiles PlaceProgramFiles(const ProgramFilesFacts& facts);

// The rule applied to the running program (Windows: always portable).
ProgramFiles LocateProgramFiles();

// Makes sure the settings file can be created: in portable use the program
// folder must exist; otherwise the per-user folder is made (private to the
// user) when missing. False when it cannot be.
bool PrepareSettingsFolder(const ProgramFiles& files);

}  // namespace qv
