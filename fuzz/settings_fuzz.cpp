// The settings-file reader on arbitrary file contents: the register's keys,
// the window's keys and the origin check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/profile_file.h"
#include "common/register_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  // One file per process, removed when the process ends.
  struct ScratchFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()) + ".ini");
    ~ScratchFile() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  };
  static const ScratchFile scratch;
  const std::filesystem::path& file = scratch.path;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const RegisterSettings settings = LoadRegisterSettings(file);
  static_cast<void>(NormalizeOrigin(settings.origin));
  const ProfileFile ini(file);
  for (const char* key : {"Name", "LicneseNo1", "LicneseNo2", "Kind", "Sort", ""}) {
    static_cast<void>(ini.ReadString("Config", key, "fallback"));
    static_cast<void>(ini.ReadInteger("Config", key, -1));
  }
  static_cast<void>(ini.ReadString("", "", ""));
  return 0;
}
