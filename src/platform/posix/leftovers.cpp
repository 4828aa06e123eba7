// Processes and folders on POSIX: a process has ended when signalling it
// finds no such process; a folder is removed only when lstat shows a folder
// of this user.
#include "platform/leftovers.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv {

bool ProcessEnded(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

long ThisProcess() {
  return static_cast<long>(::getpid());
}

bool RemoveOwnFolder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return false;
  // remove_all removes a link inside as the link, never what it names.
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

}  // namespace qv
