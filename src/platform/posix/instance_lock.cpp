// The lock is an flock() on a file. The file lives in $XDG_RUNTIME_DIR (per
// user, private, cleared at logout) and is named after the lock; without that
// folder it is "<name>-<uid>.lock" in the temporary folder. The lock belongs
// to the open file, so the system drops it when the process ends however it
// ends; the file itself stays and is reused by the next copy.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/posix/unique_fd.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path LockFilePath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / name;
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) temporary = "/tmp";
  return temporary / (name + "-" + std::to_string(::geteuid()) + ".lock");
}

// Opens (creating when needed) the lock file and locks it. The file must be a
// regular file of this user reached without following a symbolic link; the
// descriptor is closed on exec, so programs started from here (a viewer for
// the saved file) never carry the lock.
UniqueFd TakeLock(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return UniqueFd();
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    return UniqueFd();
  }
  int result = 0;
  do {
    result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return UniqueFd();
  return fd;
}

}  // namespace

struct InstanceLock::Impl {
  UniqueFd fd;
};

InstanceLock::InstanceLock(const std::string& name)
    : impl_(std::make_unique<Impl>(Impl{TakeLock(LockFilePath(name))})) {}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::Held() const {
  return impl_->fd.Valid();
}

}  // namespace qv
