// The record file's system calls on POSIX: files held with flock, created
// with O_EXCL|O_NOFOLLOW, opened again only without following a link.
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/file_kind.h"
#include "platform/posix/unique_fd.h"

namespace qv {

namespace {

std::error_code Reason(int error) {
  return {error, std::generic_category()};
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive hold on `fd`; false with `error` set when another run has it.
bool Hold(int fd, std::error_code& error) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  error = errno == EWOULDBLOCK ? make_error_code(FileRefusal::InUse) : Reason(errno);
  return false;
}

class PosixFile final : public FileIo {
 public:
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::optional<std::size_t> Write(std::string_view bytes, std::error_code& error) override {
    while (true) {
      const ssize_t put = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (put >= 0) return static_cast<std::size_t>(put);
      if (errno == EINTR) continue;
      error = Reason(errno);
      return std::nullopt;
    }
  }

  bool Truncate(std::uint64_t size, std::error_code& error) override {
    if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0) {
      error = Reason(errno);
      return false;
    }
    return true;
  }

  bool Sync(std::error_code& error) override {
    if (::fsync(fd_.Get()) == 0) return true;
    error = Reason(errno);
    return false;
  }

  std::optional<std::uint64_t> Size(std::error_code& error) override {
    struct stat info {};
    if (::fstat(fd_.Get(), &info) != 0) {
      error = Reason(errno);
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::optional<std::string> ReadAll(std::error_code& error) override {
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_.Get(), buffer, sizeof buffer, at);
      if (got < 0) {
        if (errno == EINTR) continue;
        error = Reason(errno);
        return std::nullopt;
      }
      if (got == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }

  bool Close(std::error_code& error) override {
    if (fd_.Close()) return true;
    error = Reason(errno);
    return false;
  }

 private:
  UniqueFd fd_;
};

// Opens what is at `path` without following a link or blocking on a FIFO.
UniqueFd OpenNoFollow(const std::filesystem::path& path, int access) {
  return UniqueFd(::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// Holds the regular file that lstat showed as `info` at `path`, opened
// without following a link; refused when it changed in between or another
// run holds it.
bool HoldExisting(const std::filesystem::path& path, const struct stat& info, UniqueFd& held,
                  std::error_code& error) {
  held = OpenNoFollow(path, O_RDONLY);
  struct stat opened {};
  if (!held.Valid() || ::fstat(held.Get(), &opened) != 0) {
    error = Reason(errno);
    return false;
  }
  if (!SameFile(info, opened)) {
    error = FileRefusal::Replaced;
    return false;
  }
  return Hold(held.Get(), error);
}

// Removes a stale file or link at `path`. A file is held while it goes (in
// `held`), so that another run never takes it in between; one that another
// run holds stays.
bool RemoveStale(const std::filesystem::path& path, UniqueFd& held, std::error_code& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = Reason(errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (!HoldExisting(path, info, held, error)) return false;
  } else if (!S_ISLNK(info.st_mode)) {
    error = NotRegularReason(info.st_mode);
    return false;
  }
  // A link goes itself; what it points to is never touched.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = Reason(errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FileIo> CreateHeldFile(const std::filesystem::path& path, std::error_code& error) {
  UniqueFd stale;
  if (!RemoveStale(path, stale, error)) return nullptr;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.Valid()) {
    // Another run made the file after the stale one went.
    error = errno == EEXIST ? make_error_code(FileRefusal::InUse) : Reason(errno);
    return nullptr;
  }
  if (!Hold(fd.Get(), error)) return nullptr;
  // Another run may have taken the new file and replaced it before the hold
  // began: then the path is no longer ours.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd.Get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      !SameFile(opened, named)) {
    error = FileRefusal::InUse;
    return nullptr;
  }
  return std::make_unique<PosixFile>(std::move(fd));
}

std::unique_ptr<FileIo> OpenHeldFile(const std::filesystem::path& path, std::error_code& error) {
  UniqueFd fd = OpenNoFollow(path, O_RDWR);
  if (!fd.Valid()) {
    error = errno == ELOOP ? make_error_code(FileRefusal::SymbolicLink) : Reason(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    error = Reason(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    error = NotRegularReason(info.st_mode);
    return nullptr;
  }
  if (info.st_uid != ::geteuid()) {
    error = FileRefusal::OtherUser;
    return nullptr;
  }
  // Written, a file of several names would change under the others.
  if (info.st_nlink > 1) {
    error = FileRefusal::HardLink;
    return nullptr;
  }
  if (!Hold(fd.Get(), error)) return nullptr;
  if (::lseek(fd.Get(), 0, SEEK_END) < 0) {
    error = Reason(errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(std::move(fd));
}

bool FileHeldElsewhere(const std::filesystem::path& path) {
  const UniqueFd fd = OpenNoFollow(path, O_RDONLY);
  if (!fd.Valid()) return false;
  std::error_code error;
  return !Hold(fd.Get(), error) && error == FileRefusal::InUse;
}

bool RemoveUnheldFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  UniqueFd held;
  std::error_code error;
  // Held while it goes, so that no run takes it in between.
  return HoldExisting(path, info, held, error) && ::unlink(path.c_str()) == 0;
}

bool FolderTakesFiles(const std::filesystem::path& folder, std::error_code& error) {
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
  error = Reason(errno);
  return false;
}

}  // namespace qv
