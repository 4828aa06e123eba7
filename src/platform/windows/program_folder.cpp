/*
 * Finds the folder of the running executable; a name filling the whole buffer counts as cut short,
 * so the buffer doubles until it fits, and a failed call gives the current folder.
 */
#include "platform/program_folder.h"

#include <windows.h>

#include <string>

namespace qv {

std::filesystem::path ProgramFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::filesystem::current_path();
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);  // truncated: try again with more room
  }
}

}  // namespace qv
