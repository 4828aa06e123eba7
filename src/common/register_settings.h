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
inline constexpr std::string_view kRetriesKey = "Retries";
inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 10;

struct RegisterSettings {
  std::string origin;             // empty when not configured
  std::string caFile;             // empty: the system's CA store
  int retries = kDefaultRetries;  // 0 to kMaxRetries; a value outside is clamped
};

RegisterSettings LoadRegisterSettings(const std::filesystem::path& iniFile);

// What keeps a settings file from being read as written.
enum class SettingsFileFault {
  None,
  Folder,      // the path names a folder
  Utf8Bom,     // saved as UTF-8 with a byte-order mark (Notepad's "UTF-8"), not Shift-JIS
  NotRegular,  // a FIFO, a device or a socket: never opened, it could wait for ever
};
SettingsFileFault FindSettingsFileFault(const std::filesystem::path& iniFile);

// Whether a value read from the settings file looks saved as UTF-8 rather
// than Shift-JIS: it holds non-ASCII bytes and all of it is well-formed UTF-8
// (Notepad's default on recent Windows saves so, without a byte-order mark).
// Told beside a value that cannot be used.
bool LooksLikeUtf8(std::string_view value);

// The Retries value as written (CP932) when LoadRegisterSettings could not use
// it as it stands (not a number, or outside 0 to kMaxRetries); empty when it
// is missing or used as written.
std::string RetriesNotUsedAsWritten(const std::filesystem::path& iniFile);

// Why an origin cannot be used; the front ends word it.
enum class OriginProblem {
  None,
  NotHttps,     // it does not start with https://
  HasPath,      // a path, query or fragment follows the host
  OpenBracket,  // an IPv6 address without its closing ']'
  NotHostPort,  // something other than host or host:port (a user, a stray character)
  NoHost,
  BadPort,  // the port is not a number from 1 to 65535
};

// The problem in English, for the command line's English output and the log.
std::string_view DescribeOriginProblem(OriginProblem problem);

// "https://host" or "https://host:port" with nothing after it; returns the
// origin without a trailing slash, or nullopt with `why` set.
std::optional<std::string> NormalizeOrigin(std::string_view text, OriginProblem* why = nullptr);

// The CA file as a transfer opens it (`caFile` as the settings file holds it,
// CP932): a relative name is found beside the settings file. Empty stays empty (the system's
// store).
std::filesystem::path CaFileBesideSettings(const std::string& caFile,
                                           const std::filesystem::path& settingsFile);

// Why a CA file cannot be used; the front ends word it.
enum class CaFileProblem {
  None,
  Missing,
  NotAFile,
  Unreadable,
  NoCertificate,  // it holds no PEM certificate
  TooLarge,       // larger than 1 MB
  Unended,        // a BEGIN line without its END line
  BrokenBase64,   // a certificate block that is not base64
};

// The problem in English, for the command line's English output and the log.
std::string_view DescribeCaFileProblem(CaFileProblem problem);

// Empty (the system's store) or a readable file holding at least one PEM
// certificate; false with `why` set otherwise.
bool CheckCaFile(const std::filesystem::path& caFile, CaFileProblem* why = nullptr);

// Writes the two keys of section "Register" (values in CP932), keeping the
// rest of the file.
bool StoreRegisterSettings(const std::filesystem::path& iniFile, const RegisterSettings& settings);

}  // namespace qv
