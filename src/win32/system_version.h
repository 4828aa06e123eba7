// The version number the system reports to this program (GetVersionEx with
// the basic 148-byte record). Without a manifest entry for newer systems,
// Windows 8.1 and later report 6.2.
#pragma once

#include <optional>

namespace qv::win {

struct SystemVersion {
  unsigned major = 0;
  unsigned minor = 0;
};

// Nothing when the query fails.
std::optional<SystemVersion> QuerySystemVersion();

}  // namespace qv::win
