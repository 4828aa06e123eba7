/*
 * Makes a folder of its own under the system's temp folder and removes it, with all it holds, when
 * the object is destroyed.
 */
#include "platform/temp_folder.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>

#include "platform/leftovers.h"

namespace qv {

namespace {

std::filesystem::path SystemTempFolder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A length above the buffer size is the room GetTempPathW needed, so it counts as failure; the
  // empty path leaves `path_` empty.
  if (length == 0 || length > buffer.size()) return {};
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

}  // namespace

PrivateTempFolder::PrivateTempFolder() {
  const std::filesystem::path base = SystemTempFolder();
  if (base.empty()) return;
  RemoveStale(base);
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        base / (PrivateFolderPrefix(ThisProcess()) + std::to_string(random() % 1000000007));
    // CreateDirectoryW fails on an existing folder, so the folder is ours alone.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = std::move(candidate);
      return;
    }
    // Any error but a name clash, or 100 clashes, gives up with `path_` left empty.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

PrivateTempFolder::~PrivateTempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv
