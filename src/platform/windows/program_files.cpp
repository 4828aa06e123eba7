#include "platform/program_files.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "platform/program_folder.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide_text.h"

namespace qv {

namespace {

std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return value;
}

// Whether a new file can be made in `folder`: a file made there for the
// question goes again when it is closed. Asking the folder's access rights
// would not tell a read-only medium or a share's own limits.
bool FolderTakesNewFile(const std::filesystem::path& folder) {
  const std::filesystem::path probe =
      folder / (L".qvn-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
  const win::UniqueHandle file = win::OwnFileHandle(::CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(file);
}

}  // namespace

ProgramFiles LocateProgramFiles() {
  ProgramFilesFacts facts;
  facts.programFolder = ProgramFolder();
  std::error_code error;
  facts.settingsBesideProgram =
      std::filesystem::exists(facts.programFolder / kSettingsFileName, error);
  facts.inBuildTree = std::filesystem::exists(facts.programFolder / kBuildTreeMark, error);
  facts.programFolderWritable = FolderTakesNewFile(facts.programFolder);
  facts.appData = PathUtf8(std::filesystem::path(Environment(L"APPDATA")));
  return PlaceProgramFiles(facts);
}

bool PrepareSettingsFolder(const ProgramFiles& files) {
  const std::filesystem::path folder = files.settingsFile.parent_path();
  std::error_code error;
  if (files.portable) return std::filesystem::is_directory(folder, error);
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

}  // namespace qv
