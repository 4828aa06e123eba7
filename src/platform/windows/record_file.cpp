// The record file on Windows, through the C runtime's low-level file handles
// (which take wide paths and fit the shared header's int handle).
#include "platform/record_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace qv {

namespace {

std::error_code Reason(int error) {
  return {error, std::generic_category()};
}

}  // namespace

void RecordFile::Release(int handle) {
  ::_close(handle);
}

RecordFile RecordFile::Create(const std::filesystem::path& path, std::error_code& error) {
  const int handle =
      ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
  if (handle < 0) {
    error = Reason(errno);
    return {};
  }
  return RecordFile(handle);
}

RecordFile RecordFile::Reopen(const std::filesystem::path& path, std::uint64_t keepBytes,
                              std::error_code& error) {
  const int handle = ::_wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (handle < 0) {
    error = Reason(errno);
    return {};
  }
  RecordFile file(handle);
  if (::_chsize_s(handle, static_cast<long long>(keepBytes)) != 0 ||
      ::_lseeki64(handle, static_cast<long long>(keepBytes), SEEK_SET) < 0) {
    error = Reason(errno);
    return {};
  }
  file.size_ = keepBytes;
  return file;
}

bool RecordFile::Append(std::string_view bytes, std::error_code& error) {
  if (handle_ < 0) {
    error = Reason(EBADF);
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(rest.size(), 1u << 30));
    const int put = ::_write(handle_, rest.data(), chunk);
    if (put < 0) {
      const int cause = errno;
      // Take back what reached the file of this record.
      if (::_chsize_s(handle_, static_cast<long long>(size_)) == 0) {
        ::_lseeki64(handle_, static_cast<long long>(size_), SEEK_SET);
      }
      error = Reason(cause);
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  size_ += bytes.size();
  return true;
}

bool RecordFile::Close(std::error_code& error) {
  if (handle_ < 0) return true;
  const int handle = std::exchange(handle_, -1);
  bool ok = true;
  // _commit flushes a disk file; other handles (a console, a pipe) refuse it.
  if (::_commit(handle) != 0 && errno != EBADF && errno != EINVAL) {
    error = Reason(errno);
    ok = false;
  }
  if (::_close(handle) != 0 && ok) {
    error = Reason(errno);
    ok = false;
  }
  return ok;
}

}  // namespace qv
