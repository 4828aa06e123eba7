// What a path that is not a regular file is, as the refusal a caller tells.
#pragma once

#include <sys/stat.h>

#include <system_error>

#include "platform/record_file.h"

namespace qv {

inline std::error_code NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return FileRefusal::Directory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileRefusal::Device;
  if (S_ISFIFO(mode)) return FileRefusal::Fifo;
  if (S_ISSOCK(mode)) return FileRefusal::Socket;
  if (S_ISLNK(mode)) return FileRefusal::SymbolicLink;
  return FileRefusal::NotRegular;
}

}  // namespace qv
