/*
 * Loads, checks and stores the settings of the Register section. LoadRegisterSettings reads
 * trimmed values through ProfileFile and clamps the retry count. FindSettingsFileFault,
 * LooksLikeUtf8 and RetriesNotUsedAsWritten explain why a file or value may not be read as
 * written. NormalizeOrigin and CheckCaFile validate the origin and the CA file, each reporting an
 * enum reason that the Describe functions put into English. The functions that read or write the
 * file each build their own ProfileFile, so every call goes to disk afresh.
 */
#include "common/register_settings.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "common/profile_file.h"
#include "common/text.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/record_file.h"
#include "platform/utf8_path.h"

namespace qv {

RegisterSettings LoadRegisterSettings(const std::filesystem::path& iniFile) {
  ProfileFile ini(iniFile);
  RegisterSettings settings;
  settings.origin = std::string(Trim(ini.ReadString(kRegisterSection, kOriginKey, "")));
  settings.caFile = std::string(Trim(ini.ReadString(kRegisterSection, kCaFileKey, "")));
  // ReadInteger gives kDefaultRetries for a missing or non-numeric value; the clamp then turns 25
  // into 10 and -3 into 0.
  settings.retries =
      std::clamp(ini.ReadInteger(kRegisterSection, kRetriesKey, kDefaultRetries), 0, kMaxRetries);
  return settings;
}

SettingsFileFault FindSettingsFileFault(const std::filesystem::path& iniFile) {
  std::error_code error;
  // With an error_code, status does not throw; a failed query yields file_type::none, which, like
  // a missing file, goes on to the read below.
  switch (std::filesystem::status(iniFile, error).type()) {
    case std::filesystem::file_type::directory:
      return SettingsFileFault::Folder;
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
      break;
    default:
      return SettingsFileFault::NotRegular;
  }
  // Read without waiting, should a FIFO have taken the file's place since.
  const FileBytes file = ReadWholeFile(iniFile);
  // Only a read failure in FileRefusalCategory counts as NotRegular; a missing file or any other
  // failure goes on to the byte-order-mark check.
  if (!file.readable && !file.missing && file.error.category() == FileRefusalCategory())
    return SettingsFileFault::NotRegular;
  if (file.bytes.starts_with("\xEF\xBB\xBF")) return SettingsFileFault::Utf8Bom;
  return SettingsFileFault::None;
}

namespace {

// The length of the UTF-8 sequence at the start of `text`; 0 when none starts
// there (a stray continuation byte, an overlong form, a surrogate, past
// U+10FFFF or cut short).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // low and high bound only the second byte. They narrow for E0 (overlong), ED (surrogates), F0
  // (overlong) and F4 (above U+10FFFF); for example, ED A0 80 fails because A0 is above 9F.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0, C1 and F5 to FF never start a sequence, since C0 and C1 only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is checked before byte(1) is read; byte(0) needs a non-empty `text`, which the
  // caller's loop ensures.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool LooksLikeUtf8(std::string_view value) {
  bool nonAscii = false;
  while (!value.empty()) {
    if (static_cast<unsigned char>(value.front()) < 0x80) {
      value.remove_prefix(1);
      continue;
    }
    const std::size_t length = Utf8SequenceLength(value);
    if (length == 0) return false;
    nonAscii = true;
    value.remove_prefix(length);
  }
  // Pure ASCII gives false, so an ordinary value is never flagged.
  return nonAscii;
}

std::string RetriesNotUsedAsWritten(const std::filesystem::path& iniFile) {
  ProfileFile ini(iniFile);
  const std::string written(Trim(ini.ReadString(kRegisterSection, kRetriesKey, "")));
  // An empty trimmed value means the key is missing or blank, which counts as used as written.
  if (written.empty()) return {};
  const std::optional<int> value = ini.ReadNumber(kRegisterSection, kRetriesKey);
  // For example, "0x5" and "7" give empty, while "abc" and "12" come back as written.
  return value && *value >= 0 && *value <= kMaxRetries ? std::string() : written;
}

std::string_view DescribeOriginProblem(OriginProblem problem) {
  switch (problem) {
    case OriginProblem::None:
      break;
    case OriginProblem::NotHttps:
      return "the origin must start with https://";
    case OriginProblem::HasPath:
      return "the origin has a path; it must be https://host or https://host:port";
    case OriginProblem::OpenBracket:
      return "the origin's IPv6 address lacks its ']'";
    case OriginProblem::NotHostPort:
      return "the origin must be https://host or https://host:port, with no path, query or user";
    case OriginProblem::NoHost:
      return "the origin names no host";
    case OriginProblem::BadPort:
      return "the origin's port must be a number from 1 to 65535";
  }
  return "";
}

std::optional<std::string> NormalizeOrigin(std::string_view text, OriginProblem* why) {
  auto fail = [why](OriginProblem problem) -> std::optional<std::string> {
    if (why != nullptr) *why = problem;
    return std::nullopt;
  };
  std::string origin(Trim(text));
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  constexpr std::string_view kScheme = "https://";
  if (origin.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), origin.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return fail(OriginProblem::NotHttps);
  }
  std::string_view authority = std::string_view(origin).substr(kScheme.size());
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    return fail(OriginProblem::HasPath);
  }
  std::string_view host = authority;
  std::optional<std::string_view> port;
  // The brackets stay part of `host`. After ']' only ":port" may follow, so "[::1]x" is
  // NotHostPort.
  if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(OriginProblem::OpenBracket);
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(OriginProblem::NotHostPort);
      port = rest.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // "[]" is an IPv6 form with no address inside.
  if (host.empty() || host == "[]") return fail(OriginProblem::NoHost);
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (port) {
    // At most five digits before stoi keeps it from overflowing int. "00080" passes as 80 and is
    // kept as written; "0" and "70000" fail.
    if (port->empty() || port->size() > 5 || !std::all_of(port->begin(), port->end(), isDigit) ||
        std::stoi(std::string(*port)) == 0 || std::stoi(std::string(*port)) > 65535) {
      return fail(OriginProblem::BadPort);
    }
  }
  bool bracketed = host.front() == '[';
  // The bracketed form is scanned without its brackets, and colons are allowed only there. A user
  // part such as "u@h" fails on '@'.
  for (char c : bracketed ? host.substr(1, host.size() - 2) : host) {
    auto u = static_cast<unsigned char>(c);
    bool allowed = std::isalnum(u) != 0 || c == '.' || c == '-' || (bracketed && c == ':');
    if (!allowed) return fail(OriginProblem::NotHostPort);
  }
  // The authority is returned as typed, keeping the host's case and any leading zeros in the port.
  return "https://" + std::string(authority);
}

std::filesystem::path CaFileBesideSettings(const std::string& caFile,
                                           const std::filesystem::path& settingsFile) {
  // The settings file holds CP932 text.
  const std::filesystem::path path = Utf8Path(Cp932ToUtf8(caFile));
  // A relative name joins the settings file's folder: "certs/ca.pem" beside "/app/qvn.ini" becomes
  // "/app/certs/ca.pem".
  if (path.empty() || path.is_absolute()) return path;
  return settingsFile.parent_path() / path;
}

namespace {

// 1,048,576 bytes, the "1 MB" of the TooLarge message.
constexpr std::uintmax_t kLargestCaFile = 1u << 20;
constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndCertificate = "-----END CERTIFICATE-----";

// Whether `text` is base64 as PEM writes it: lines of the alphabet, padded
// with at most two '=' at the very end, a whole number of 4-character groups.
bool IsPemBase64(std::string_view text) {
  std::size_t length = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    // Line breaks and blanks are skipped and not counted toward the 4-character groups.
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    const bool alphabet = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
    if (c == '=') {
      ++padding;
    } else if (!alphabet || padding > 0) {
      return false;  // a foreign character, or data after the padding
    }
    ++length;
  }
  // `length` counts the '=' too: "QUJD", "QUI=" and "QQ==" pass, while "Q===" (three pads) and
  // "QUJ" (not a multiple of 4) fail.
  return length > 0 && length % 4 == 0 && padding <= 2;
}

// Why the PEM text cannot serve as a CA file.
CaFileProblem PemProblem(std::string_view text) {
  if (text.find(kBeginCertificate) == std::string_view::npos) return CaFileProblem::NoCertificate;
  // Each BEGIN needs an END after it, with base64 between them; the search resumes past that END.
  // A second BEGIN inside a block makes it BrokenBase64, since '-' is not in the alphabet.
  for (auto begin = text.find(kBeginCertificate); begin != std::string_view::npos;
       begin = text.find(kBeginCertificate, begin)) {
    begin += kBeginCertificate.size();
    const auto end = text.find(kEndCertificate, begin);
    if (end == std::string_view::npos) return CaFileProblem::Unended;
    if (!IsPemBase64(text.substr(begin, end - begin))) return CaFileProblem::BrokenBase64;
    begin = end + kEndCertificate.size();
  }
  return CaFileProblem::None;
}

}  // namespace

std::string_view DescribeCaFileProblem(CaFileProblem problem) {
  switch (problem) {
    case CaFileProblem::None:
      break;
    case CaFileProblem::Missing:
      return "the CA file does not exist";
    case CaFileProblem::NotAFile:
      return "the CA file is not a file";
    case CaFileProblem::Unreadable:
      return "the CA file cannot be read";
    case CaFileProblem::NoCertificate:
      return "the CA file holds no PEM certificate";
    case CaFileProblem::TooLarge:
      return "the CA file is larger than 1 MB";
    case CaFileProblem::Unended:
      return "the CA file holds a certificate without its END line";
    case CaFileProblem::BrokenBase64:
      return "the CA file holds a certificate whose base64 is broken";
  }
  return "";
}

bool CheckCaFile(const std::filesystem::path& caFile, CaFileProblem* why) {
  if (caFile.empty()) return true;
  std::error_code error;
  CaFileProblem problem = CaFileProblem::None;
  // The checks run in order: existence, kind, size, then reading. An error from exists also yields
  // Missing.
  if (!std::filesystem::exists(caFile, error)) {
    problem = CaFileProblem::Missing;
  } else if (!std::filesystem::is_regular_file(caFile, error)) {
    problem = CaFileProblem::NotAFile;
  } else if (const auto size = std::filesystem::file_size(caFile, error);
             !error && size > kLargestCaFile) {
    problem = CaFileProblem::TooLarge;
  } else if (const FileBytes file = ReadWholeFile(caFile); !file.readable) {
    problem = CaFileProblem::Unreadable;
  } else {
    problem = PemProblem(file.bytes);
  }
  // `why` is set on success too, to None.
  if (why != nullptr) *why = problem;
  return problem == CaFileProblem::None;
}

bool StoreRegisterSettings(const std::filesystem::path& iniFile, const RegisterSettings& settings) {
  ProfileFile ini(iniFile);
  // && stops at the first failed write, so CAFile is not written when Origin fails. Each write
  // rewrites the file, so a failed second write leaves the new Origin in place. Retries is never
  // written here.
  return ini.WriteString(kRegisterSection, kOriginKey, settings.origin) &&
         ini.WriteString(kRegisterSection, kCaFileKey, settings.caFile);
}

}  // namespace qv
