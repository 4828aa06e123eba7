// The register's connection settings: section "Register" of "qvn.ini".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/program_files.h"  // kSettingsFileName

namespace qv {

inline constexpr std::string_view kRegisterSection = "Register";
inline constexpr std::string_view kOriginKey = "Origin";
inline constexpr std::string_view kCaFileKey = "CAFile";

struct RegisterSettings {
  std::string origin;  // empty when not configured
  std::string caFile;  // empty: the system's CA store
};

RegisterSettings LoadRegisterSettings(const std::filesystem::path& iniFile);

// "https://host" or "https://host:port" with nothing after it; returns the
// origin without a trailing slash, or nullopt with `why` set.
std::optional<std::string> NormalizeOrigin(std::string_view text, std::string* why = nullptr);

}  // namespace qv
