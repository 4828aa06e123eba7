// Files on Windows: wide paths throughout, the replacement is a
// MoveFileExW over the old file.
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/leftovers.h"
#include "platform/record_file.h"
#include "platform/utf8_path.h"
#include "platform/windows/wide_text.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Overwrites an existing file's bytes where it is, then cuts it to the new
// length. Not crash-safe: only for a folder that takes no temporary file.
bool RewriteInPlace(const fs::path& target, std::string_view bytes) {
  win::UniqueHandle file = win::OwnFileHandle(::CreateFileW(
      target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && WriteAll(file.get(), bytes) && ::SetEndOfFile(file.get()) &&
         ::FlushFileBuffers(file.get());
}

}  // namespace

UniqueCFile OpenCFile(const fs::path& path, const char* mode) {
  return UniqueCFile(::_wfopen(path.c_str(), win::Widen(mode).c_str()));
}

FileBytes ReadWholeFile(const fs::path& path) {
  FileBytes result;
  win::UniqueHandle file = win::OwnFileHandle(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    result.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    result.error = {static_cast<int>(error), std::system_category()};
    return result;
  }
  // A pipe or a device would be read until its writer stops.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    result.error = FileRefusal::NotRegular;
    return result;
  }
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      result.error = {static_cast<int>(::GetLastError()), std::system_category()};
      return result;
    }
    if (got == 0) break;
    result.bytes.append(buffer, got);
  }
  result.readable = true;
  return result;
}

bool ReplaceFileContents(const fs::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A file the user made read-only stays as it is.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
  fs::path temporary;
  win::UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary = folder / Utf8Path(TemporaryName(PathUtf8(target.filename()), ThisProcess(),
                                                counter.fetch_add(1)));
    file = win::OwnFileHandle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    // The folder takes no new file: a file that exists is still rewritten,
    // in place.
    return exists && RewriteInPlace(target, bytes);
  }
  bool ok = WriteAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
  file.reset();
  ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) ::DeleteFileW(temporary.c_str());
  return ok;
}

namespace {

// The ANSI code page form of a path; empty when a character has none.
std::string AnsiText(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), length,
                                         nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), length, text.data(), size,
                        nullptr, &lossy);
  return lossy ? std::string() : text;
}

}  // namespace

std::string NarrowPathOfExistingFile(const fs::path& path) {
  std::error_code error;
  const std::wstring wide = fs::absolute(path, error).wstring();
  if (error) return {};
  if (std::string ansi = AnsiText(wide); !ansi.empty()) return ansi;
  const DWORD length = ::GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (length == 0) return {};
  std::wstring shortPath(length, L'\0');
  const DWORD written = ::GetShortPathNameW(wide.c_str(), shortPath.data(), length);
  if (written == 0 || written >= length) return {};
  shortPath.resize(written);
  return AnsiText(shortPath);
}

bool HeldOpenAgainstReplace(const fs::path& path) {
  // Replacing a file takes delete access to it; asked with every kind of
  // sharing, only a holder that denies deleting refuses it.
  const win::UniqueHandle probe = win::OwnFileHandle(
      ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool NameTooLongForSystem(const fs::path& path) {
  std::error_code error;
  const fs::path whole = fs::absolute(path, error);
  constexpr std::size_t kLongestName = 255;
  return path.filename().wstring().size() > kLongestName ||
         (!error && whole.wstring().size() >= MAX_PATH);
}

}  // namespace qv
