#include "platform/program_folder.h"

#include <system_error>

namespace qv {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  // Linux names the running executable here; it stays valid if the file moves.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::filesystem::current_path(error);
  return exe.parent_path();
}

}  // namespace qv
