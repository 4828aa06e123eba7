// Processes and folders on Windows: a process has ended when it cannot be
// opened as a running one or has an exit code; a folder is removed only when
// its attributes show a folder that is no link or junction.
#include "platform/leftovers.h"

#include <windows.h>

#include <system_error>

#include "platform/windows/final_name.h"
#include "platform/windows/wide_text.h"

namespace qv {

namespace {

// A link, a junction, or a link the system shows as what it names.
bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || win::PathUnderAnotherName(path);
}

bool PlainFolder(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         !IsLink(path);
}

// Whether the folder at `path` holds a link anywhere inside.
bool HoldsALink(const std::filesystem::path& path) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator entry(path, error), end;
       !error && entry != end; entry.increment(error)) {
    if (IsLink(entry->path())) return true;
  }
  return static_cast<bool>(error);
}

}  // namespace

bool ProcessEnded(long pid) {
  if (pid <= 0) return false;
  win::UniqueHandle process = win::OwnFileHandle(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  return ::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE;
}

long ThisProcess() {
  return static_cast<long>(::GetCurrentProcessId());
}

bool RemoveOwnFolder(const std::filesystem::path& path) {
  // What the folder holds is this program's own (a page file, a workbook
  // being made); one holding a link or junction is left as it is, so that
  // nothing is ever removed through one.
  if (!PlainFolder(path) || HoldsALink(path)) return false;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

}  // namespace qv
