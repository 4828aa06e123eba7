// The record file's system calls on Windows: a file is held through its share
// mode (others may read it, none may write it), created with CREATE_NEW and
// opened again only when its attributes show a plain file, not a link.
#include "platform/record_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/final_name.h"
#include "platform/windows/wide_text.h"

namespace qv {

namespace {

std::error_code Reason(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileRefusal::InUse;
    // The causes a message words for itself, as on other systems.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    default:
      return {static_cast<int>(error), std::system_category()};
  }
}

std::error_code LastReason() {
  return Reason(::GetLastError());
}

// Read by anyone, written by no one else; FILE_SHARE_DELETE lets the run
// rename its own file while it still holds it.
constexpr DWORD kHeldShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

bool Seek(HANDLE handle, std::int64_t offset, DWORD from, std::error_code& error) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (::SetFilePointerEx(handle, distance, nullptr, from)) return true;
  error = LastReason();
  return false;
}

class WindowsFile final : public FileIo {
 public:
  explicit WindowsFile(win::UniqueHandle handle) : handle_(std::move(handle)) {}

  std::optional<std::size_t> Write(std::string_view bytes, std::error_code& error) override {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle_.get(), bytes.data(), chunk, &put, nullptr)) {
      error = LastReason();
      return std::nullopt;
    }
    return put;
  }

  bool Truncate(std::uint64_t size, std::error_code& error) override {
    if (!Seek(handle_.get(), static_cast<std::int64_t>(size), FILE_BEGIN, error)) return false;
    if (::SetEndOfFile(handle_.get())) return true;
    error = LastReason();
    return false;
  }

  bool Sync(std::error_code& error) override {
    if (::FlushFileBuffers(handle_.get())) return true;
    error = LastReason();
    return false;
  }

  std::optional<std::uint64_t> Size(std::error_code& error) override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) {
      error = LastReason();
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  std::optional<std::string> ReadAll(std::error_code& error) override {
    if (!Seek(handle_.get(), 0, FILE_BEGIN, error)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (true) {
      DWORD got = 0;
      if (!::ReadFile(handle_.get(), buffer, sizeof buffer, &got, nullptr)) {
        error = LastReason();
        return std::nullopt;
      }
      if (got == 0) break;
      bytes.append(buffer, got);
    }
    if (!Seek(handle_.get(), 0, FILE_END, error)) return std::nullopt;
    return bytes;
  }

  bool Close(std::error_code& error) override {
    if (::CloseHandle(handle_.release())) return true;
    error = LastReason();
    return false;
  }

 private:
  win::UniqueHandle handle_;
};

// A plain file on disk: not a folder, not a link, not a device.
bool PlainFile(HANDLE handle, std::error_code& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = LastReason();
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = FileRefusal::SymbolicLink;
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = FileRefusal::Directory;
    return false;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    error = FileRefusal::NotRegular;
    return false;
  }
  // Written or removed, a file of several names would change under the others.
  if (info.nNumberOfLinks > 1) {
    error = FileRefusal::HardLink;
    return false;
  }
  return true;
}

// PlainFile, and reached under its own name, not through a link the system
// does not report.
bool PlainFileAt(HANDLE handle, const std::filesystem::path& path, std::error_code& error) {
  if (!PlainFile(handle, error)) return false;
  if (!win::UnderAnotherName(handle, path)) return true;
  error = FileRefusal::SymbolicLink;
  return false;
}

// Removes a stale file or link at `path`, opened on its own (never through a
// link) and without sharing, so that a file another run holds stays.
bool RemoveStale(const std::wstring& path, std::error_code& error) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND) return true;
    error = Reason(cause);
    return false;
  }
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = FileRefusal::Directory;
    return false;
  }
  // A link to a folder is opened as one; the link itself goes, never its target.
  const DWORD flags =
      FILE_FLAG_OPEN_REPARSE_POINT |
      ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  win::UniqueHandle stale = win::OwnFileHandle(::CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!stale) {
    const DWORD cause = ::GetLastError();
    if (cause == ERROR_FILE_NOT_FOUND) return true;
    error = Reason(cause);
    return false;
  }
  if (!link && ::GetFileType(stale.get()) != FILE_TYPE_DISK) {
    error = FileRefusal::NotRegular;
    return false;
  }
  // A link the system shows as the file it names is left, and refused:
  // removing it would remove that file.
  if (!link && win::UnderAnotherName(stale.get(), path)) {
    error = FileRefusal::SymbolicLink;
    return false;
  }
  FILE_DISPOSITION_INFO removal{TRUE};
  if (!::SetFileInformationByHandle(stale.get(), FileDispositionInfo, &removal, sizeof removal)) {
    error = LastReason();
    return false;
  }
  return true;  // closing `stale` removes it
}

}  // namespace

std::unique_ptr<FileIo> CreateHeldFile(const std::filesystem::path& path, std::error_code& error) {
  const std::wstring wide = path.wstring();
  if (!RemoveStale(wide, error)) return nullptr;
  win::UniqueHandle handle = win::OwnFileHandle(
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kHeldShare, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    const DWORD cause = ::GetLastError();
    // Another run made the file after the stale one went.
    error = cause == ERROR_FILE_EXISTS || cause == ERROR_ALREADY_EXISTS
                ? make_error_code(FileRefusal::InUse)
                : Reason(cause);
    return nullptr;
  }
  if (!PlainFile(handle.get(), error)) return nullptr;
  return std::make_unique<WindowsFile>(std::move(handle));
}

std::unique_ptr<FileIo> OpenHeldFile(const std::filesystem::path& path, std::error_code& error) {
  win::UniqueHandle handle = win::OwnFileHandle(
      ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, kHeldShare, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    error = LastReason();
    return nullptr;
  }
  if (!PlainFileAt(handle.get(), path, error) || !Seek(handle.get(), 0, FILE_END, error))
    return nullptr;
  return std::make_unique<WindowsFile>(std::move(handle));
}

bool FileHeldElsewhere(const std::filesystem::path& path) {
  const win::UniqueHandle probe =
      win::OwnFileHandle(::CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool RemoveUnheldFile(const std::filesystem::path& path) {
  const std::wstring wide = path.wstring();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  // Opened as itself, shared with no one: a file another run holds stays.
  win::UniqueHandle file =
      win::OwnFileHandle(::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  std::error_code error;
  if (!file || !PlainFileAt(file.get(), path, error)) return false;
  FILE_DISPOSITION_INFO removal{TRUE};
  return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &removal, sizeof removal);
}

bool FolderTakesFiles(const std::filesystem::path& folder, std::error_code& error) {
  // Whether the folder takes a new file shows when the run's file is created,
  // which also happens before anything is fetched; here only that it is one.
  const DWORD attributes = ::GetFileAttributesW(folder.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = LastReason();
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

}  // namespace qv
