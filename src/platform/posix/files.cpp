// Files on a POSIX system: paths are bytes, the replacement is a rename.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/leftovers.h"
#include "platform/posix/file_kind.h"
#include "platform/posix/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

struct TemporaryFile {
  UniqueFd fd;
  fs::path path;
};

// Creates an exclusive temporary file in `folder`, named after `base`.
TemporaryFile CreateTemporaryBeside(const fs::path& folder, const fs::path& base) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        folder / TemporaryName(base.filename().string(), ::getpid(), counter.fetch_add(1));
    UniqueFd fd(
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.Valid()) return {std::move(fd), std::move(candidate)};
    if (errno != EEXIST) break;
  }
  return {};
}

// Overwrites an existing file's bytes where it is, then cuts it to the new
// length. Not crash-safe: only for a folder that takes no temporary file.
bool RewriteInPlace(const fs::path& target, std::string_view bytes) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  bool ok = WriteAll(fd.Get(), bytes);
  ok = ok && ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) == 0;
  ok = ok && ::fsync(fd.Get()) == 0;
  return fd.Close() && ok;
}

}  // namespace

UniqueCFile OpenCFile(const fs::path& path, const char* mode) {
  return UniqueCFile(std::fopen(path.c_str(), mode));
}

FileBytes ReadWholeFile(const fs::path& path) {
  FileBytes result;
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    result.missing = errno == ENOENT || errno == ENOTDIR;
    result.error = {errno, std::generic_category()};
    return result;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    result.error = {errno, std::generic_category()};
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = NotRegularReason(info.st_mode);
    return result;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error = {errno, std::generic_category()};
      return result;
    }
    if (got == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  result.readable = true;
  return result;
}

bool ReplaceFileContents(const fs::path& target, std::string_view bytes) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // A file the user made read-only (or may not write) stays as it is; root
  // would be let through by access(), so the mode bits count too.
  if (exists && (::access(target.c_str(), W_OK) != 0 || (existing.st_mode & 0222) == 0)) {
    return false;
  }

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto [fd, temporary] = CreateTemporaryBeside(folder, target);
  if (!fd.Valid()) {
    // The folder takes no new file: a file that exists is still rewritten,
    // in place, which the folder's rights do not govern.
    return exists && RewriteInPlace(target, bytes);
  }

  bool ok = WriteAll(fd.Get(), bytes);
  if (ok && exists) ok = ::fchmod(fd.Get(), existing.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Valid()) ::fsync(folderFd.Get());  // makes the rename itself durable
  return true;
}

std::string NarrowPathOfExistingFile(const fs::path& path) {
  return path.native();
}

bool HeldOpenAgainstReplace(const fs::path&) {
  return false;
}

bool NameTooLongForSystem(const fs::path& path) {
  return path.filename().native().size() > NAME_MAX || path.native().size() >= PATH_MAX;
}

}  // namespace qv
