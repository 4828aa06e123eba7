// Where the program's own files live: the folder of the running executable.
#pragma once

#include <filesystem>

namespace qv {

// Folder of the running program file (never the current directory).
std::filesystem::path ProgramFolder();

}  // namespace qv
