// What a process of this program leaves when it is ended before it can tidy
// up, and how a later one knows it: a temporary file beside a file replaced
// whole and a private temporary folder carry their maker's process number in
// their names. The names are made and read here, the same on every system;
// whether a process still runs and what may be removed are the system's part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The name of the `serial`th temporary file made by process `pid` beside a
// file named `targetName` (UTF-8): ".NAME.PID.SERIAL.tmp".
std::string TemporaryName(std::string_view targetName, long pid, unsigned serial);

// The process number in such a name; nullopt for any other name.
std::optional<long> TemporaryOwner(std::string_view name, std::string_view targetName);

// The start of the name of a private temporary folder of process `pid`:
// "quorvane-PID-"; the rest is the system's to choose.
std::string PrivateFolderPrefix(long pid);

// The process number in such a name; nullopt for any other name.
std::optional<long> PrivateFolderOwner(std::string_view name);

// Whether process `pid` is known to have ended; false while it runs and when
// the system cannot tell.
bool ProcessEnded(long pid);

// This process's number.
long ThisProcess();

// Removes the folder at `path` with what it holds when it is a folder of this
// user, not a link; true when it went.
bool RemoveOwnFolder(const std::filesystem::path& path);

}  // namespace qv
