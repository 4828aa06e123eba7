#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  ::close(handle);
}

RecordFile RecordFile::Create(const std::filesystem::path& path, std::error_code& error) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) {
    error = Reason(errno);
    return {};
  }
  return RecordFile(handle);
}

RecordFile RecordFile::Reopen(const std::filesystem::path& path, std::uint64_t keepBytes,
                              std::error_code& error) {
  const int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (handle < 0) {
    error = Reason(errno);
    return {};
  }
  RecordFile file(handle);
  if (::ftruncate(handle, static_cast<off_t>(keepBytes)) != 0 ||
      ::lseek(handle, static_cast<off_t>(keepBytes), SEEK_SET) < 0) {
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
  // A regular file takes the whole buffer in one call; the loop only matters
  // when the system stops short (a full disk, a size limit), and then the
  // next call reports why.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t put = ::write(handle_, rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      const int cause = errno;
      // Take back what reached the file of this record.
      if (::ftruncate(handle_, static_cast<off_t>(size_)) == 0) {
        ::lseek(handle_, static_cast<off_t>(size_), SEEK_SET);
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
  // Regular files only: a pipe or a character device cannot be synced.
  struct stat info {};
  if (::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && ::fsync(handle) != 0) {
    error = Reason(errno);
    ok = false;
  }
  if (::close(handle) != 0 && ok) {
    error = Reason(errno);
    ok = false;
  }
  return ok;
}

}  // namespace qv
