// The version number the system reports to this program (GetVersionEx with
// the basic 148-byte record). The program's manifest names Windows 7 to 11,
// so Windows 8.1 reports 6.3 and Windows 10 and 11 report 10.0; a program
// without those entries would be told 6.2.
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
