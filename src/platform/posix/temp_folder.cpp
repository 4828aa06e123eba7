#include "platform/temp_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/leftovers.h"

namespace qv {

namespace {

// The user's runtime folder ($XDG_RUNTIME_DIR: private to the user, emptied at
// logout) where the session has one, else the system's temporary folder.
std::filesystem::path TempBase() {
  std::error_code error;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    std::filesystem::path base = runtime;
    if (base.is_absolute() && std::filesystem::is_directory(base, error)) return base;
  }
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : base;
}

}  // namespace

PrivateTempFolder::PrivateTempFolder() {
  const std::filesystem::path base = TempBase();
  RemoveStale(base);
  std::string pattern = (base / (PrivateFolderPrefix(ThisProcess()) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateTempFolder::~PrivateTempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv
