/*
 * Asks the system for its major and minor version through GetVersionExA, giving nullopt when that
 * call fails.
 */
#include "win32/system_version.h"

#include <windows.h>

namespace qv::win {

std::optional<SystemVersion> QuerySystemVersion() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExA(&version)) return std::nullopt;
#pragma GCC diagnostic pop
  return SystemVersion{version.dwMajorVersion, version.dwMinorVersion};
}

}  // namespace qv::win
