// Files by std::filesystem::path, whatever characters the path holds: C
// streams, whole-file reads and replacing a file's contents in one step.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

struct CFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueCFile = std::unique_ptr<std::FILE, CFileCloser>;

// std::fopen by path; null on failure with errno set.
UniqueCFile OpenCFile(const std::filesystem::path& path, const char* mode);

struct FileBytes {
  bool readable = false;  // false: missing, or could not be read
  bool missing = false;   // no file at the path
  std::error_code error;  // why it could not be read
  std::string bytes;
};

// The bytes of the regular file at `path` (through a link). Anything else
// there (a FIFO, a device, a folder) is refused at once, never waited on.
FileBytes ReadWholeFile(const std::filesystem::path& path);

// The name by which a C library's plain fopen() reaches the existing file at
// `path`: the path itself on POSIX; on Windows its ANSI code page form, or its
// short (8.3) form where a character has no ANSI form. Empty when there is
// none.
std::string NarrowPathOfExistingFile(const std::filesystem::path& path);

// Replaces the file at `target` with `bytes` through a temporary file beside
// it: a crash leaves either the old file or the new one, never a mixture. An
// existing file keeps its permissions. A read-only file is left alone (false).
// Where the folder takes no new file, an existing writable file is rewritten
// in place instead, which a crash can leave half written.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files ReplaceFileContents left beside `target` in
// processes that have ended (killed between making one and the rename): only
// regular files of this user, named as it names them, never a link. How many
// went.
int RemoveStaleTemporaries(const std::filesystem::path& target);

// Whether another program holds the existing file at `path` open in a way
// that keeps it from being replaced or removed: on Windows, opened without
// delete sharing, as Excel holds the files it shows. Never on POSIX, where an
// open file does not keep its name from being replaced. False for a missing
// file.
bool HeldOpenAgainstReplace(const std::filesystem::path& path);

// Whether `path` is longer than this system takes for a file: a name longer
// than one folder entry holds, or (Windows) a whole path past MAX_PATH, which
// programs that are not long-path aware, this one and Excel among them,
// cannot open.
bool NameTooLongForSystem(const std::filesystem::path& path);

}  // namespace qv
