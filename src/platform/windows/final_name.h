// The name Windows keeps for an open file, and what it tells of links the
// system does not report as links.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/windows/wide_text.h"

namespace qv::win {

// The normalised full name of an open file or folder, with its drive.
inline std::optional<std::wstring> FinalName(HANDLE handle) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, kFlags);
  if (needed == 0) return std::nullopt;
  std::wstring name(needed, L'\0');
  const DWORD got = ::GetFinalPathNameByHandleW(handle, name.data(), needed, kFlags);
  if (got == 0 || got >= needed) return std::nullopt;
  name.resize(got);
  return name;
}

// Whether `handle`, opened at `path`, is a file or folder under another name:
// a link reached through where the system does not report it as one. Wine
// shows a POSIX symbolic link as the file it names, and removing or renaming
// through it acts on that file. The folder's own final name is the base, so
// that a folder reached through a junction higher up does not count. False
// when the names cannot be had.
inline bool UnderAnotherName(HANDLE handle, const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error || !absolute.has_parent_path()) return false;
  const UniqueHandle folder = OwnFileHandle(::CreateFileW(
      absolute.parent_path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const std::optional<std::wstring> fileName = FinalName(handle);
  const std::optional<std::wstring> folderName = folder ? FinalName(folder.get()) : std::nullopt;
  if (!fileName || !folderName) return false;
  std::wstring expected = *folderName;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  expected += absolute.filename().wstring();
  return ::CompareStringOrdinal(expected.data(), static_cast<int>(expected.size()),
                                fileName->data(), static_cast<int>(fileName->size()),
                                TRUE) != CSTR_EQUAL;
}

// UnderAnotherName of what is at `path`, opened as itself; true also when it
// cannot be opened to be examined.
inline bool PathUnderAnotherName(const std::filesystem::path& path) {
  const UniqueHandle handle = OwnFileHandle(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !handle || UnderAnotherName(handle.get(), path);
}

}  // namespace qv::win
