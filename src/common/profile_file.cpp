// INI ("profile") file access. The file is read and rewritten whole on every
// call; a write goes to a temporary file beside the target that then replaces
// it by rename, so the file on disk is always either the old or the new one.
#include "common/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// ---- CP932-aware byte helpers ----------------------------------------------

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Bytes of the character that starts at `pos` (2 for a complete two-byte one).
std::size_t CharLength(std::string_view text, std::size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

// First `ch` (an ASCII byte) that starts a character, or npos.
std::size_t FindChar(std::string_view text, char ch) {
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
    if (text[i] == ch) return i;
  }
  return std::string_view::npos;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Section and key names: equal when they differ at most in the case of
// single-byte ASCII letters. The trail byte of a two-byte character is never
// folded (0x41-0x5A and 0x61-0x7A are valid trail bytes of different characters).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size();) {
    const std::size_t len = CharLength(a, i);
    if (len == 2) {
      if (a.substr(i, 2) != b.substr(i, 2)) return false;
    } else if (LowerAscii(a[i]) != LowerAscii(b[i])) {
      return false;
    }
    i += len;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// At most `limit` bytes, never ending on the first byte of a two-byte character.
std::string_view CutToCharacters(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + CharLength(text, end);
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

// ---- Line model ------------------------------------------------------------

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\r\n", "\n", "\r", or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t stop = content.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      lines.push_back({content.substr(start), {}});
      break;
    }
    const std::size_t endLength =
        content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n' ? 2 : 1;
    lines.push_back({content.substr(start, stop - start), content.substr(stop, endLength)});
    start = stop + endLength;
  }
  return lines;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, blanks removed
  std::string_view value;  // key lines: the text after the first "=", blanks removed
};

// "[name]" opens a section (a missing "]" takes the rest of the line); a line
// starting with ";" is a comment; any other non-blank line is a key line, with
// or without "=".
ParsedLine ParseLine(std::string_view text) {
  const std::string_view body = TrimBlanks(text);
  if (body.empty() || body.front() == ';') return {};
  if (body.front() == '[') {
    const std::string_view inner = body.substr(1);
    return {LineKind::kSection, TrimBlanks(inner.substr(0, FindChar(inner, ']'))), {}};
  }
  const std::size_t equals = FindChar(body, '=');
  if (equals == std::string_view::npos) return {LineKind::kKey, body, {}};
  return {LineKind::kKey, TrimBlanks(body.substr(0, equals)), TrimBlanks(body.substr(equals + 1))};
}

// Where a section and one of its keys sit among the lines of a file.
struct Location {
  std::optional<std::size_t> header;   // the first section of that name
  std::optional<std::size_t> key;      // the first line of that key in it
  std::optional<std::size_t> lastKey;  // the last key line of that section
};

Location Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location where;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i].text);
    if (parsed.kind == LineKind::kSection) {
      if (where.header) break;  // the section has ended
      if (SameName(parsed.name, section)) where.header = i;
    } else if (parsed.kind == LineKind::kKey && where.header) {
      where.lastKey = i;
      if (!where.key && SameName(parsed.name, key)) where.key = i;
    }
  }
  return where;
}

// ---- File access -----------------------------------------------------------

struct FileBytes {
  bool readable = false;  // false: missing, or could not be read
  bool missing = false;   // no file at the path
  std::string bytes;
};

FileBytes ReadWholeFile(const fs::path& path) {
  FileBytes result;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    result.missing = errno == ENOENT || errno == ENOTDIR;
    return result;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return result;
    }
    if (got == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  result.readable = true;
  return result;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// A settings file that is a symbolic link is written through to its target,
// so the link stays in place.
fs::path WriteTarget(const fs::path& path) {
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    fs::path resolved = fs::canonical(path, error);
    if (!error) return resolved;
  }
  return path;
}

struct TemporaryFile {
  UniqueFd fd;
  fs::path path;
};

// Creates an exclusive temporary file in `folder`, named after `base`.
TemporaryFile CreateTemporaryBeside(const fs::path& folder, const fs::path& base) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        folder / ("." + base.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(counter.fetch_add(1)) + ".tmp");
    UniqueFd fd(
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.Valid()) return {std::move(fd), std::move(candidate)};
    if (errno != EEXIST) break;
  }
  return {};
}

// Replaces the file at `target` with `bytes`: a crash leaves either the old
// file or the new one, never a mixture. An existing file keeps its mode.
bool ReplaceFile(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto [fd, temporary] = CreateTemporaryBeside(folder, target);
  if (!fd.Valid()) return false;

  struct stat existing {};
  bool ok = WriteAll(fd.Get(), bytes);
  if (ok && ::stat(target.c_str(), &existing) == 0) {
    ok = ::fchmod(fd.Get(), existing.st_mode & 07777) == 0;
  }
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.Valid()) ::fsync(folderFd.Get());  // makes the rename itself durable
  return true;
}

// ---- Values ----------------------------------------------------------------

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

std::optional<int> ParseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t bits = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<int>(bits);  // 32-bit pattern: 0xFFFFFFFF is -1
}

// Optional sign, then decimal digits only, within the range of int.
std::optional<int> ParseDecimal(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> ParseInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseHex(text.substr(2));
  }
  return ParseDecimal(text);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != text.npos;
}

bool IsWritableName(std::string_view name, char forbidden) {
  return !TrimBlanks(name).empty() && TrimBlanks(name).size() == name.size() &&
         !HasLineBreak(name) && FindChar(name, forbidden) == std::string_view::npos &&
         name.front() != ';' && name.front() != '[';
}

// The file content after setting `key` of `section` to `value`.
std::string WithValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::vector<Line> lines = SplitLines(content);
  const Location where = Locate(lines, section, key);
  const std::string newKeyLine = std::string(key) + "=" + std::string(value);

  std::string out;
  out.reserve(content.size() + newKeyLine.size() + section.size() + 8);
  if (!where.header) {
    out.append(content);
    if (!lines.empty() && lines.back().end.empty()) out.append("\r\n");
    out.append("[").append(section).append("]\r\n").append(newKeyLine).append("\r\n");
    return out;
  }
  const std::size_t insertAfter = where.lastKey.value_or(*where.header);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (where.key && i == *where.key) {
      // The key keeps the spelling it already has in the file.
      out.append(ParseLine(lines[i].text).name).append("=").append(value).append(lines[i].end);
      continue;
    }
    out.append(lines[i].text).append(lines[i].end);
    if (!where.key && i == insertAfter) {
      if (lines[i].end.empty()) out.append("\r\n");
      out.append(newKeyLine).append("\r\n");
    }
  }
  return out;
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
  const FileBytes file = ReadWholeFile(path_);
  if (!file.readable) return std::string(fallback);
  const std::vector<Line> lines = SplitLines(file.bytes);
  const Location where = Locate(lines, section, key);
  if (!where.key) return std::string(fallback);
  const std::string_view value = Unquote(ParseLine(lines[*where.key].text).value);
  return std::string(CutToCharacters(value, kMaxValueBytes));
}

int ProfileFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  // A missing key reads as empty text here, which is not a number either.
  return ParseInteger(ReadString(section, key, {})).value_or(fallback);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  if (!IsWritableName(section, ']') || !IsWritableName(key, '=') || HasLineBreak(value)) {
    return false;
  }
  const fs::path target = WriteTarget(path_);
  const FileBytes file = ReadWholeFile(target);
  if (!file.readable && !file.missing) return false;
  return ReplaceFile(target, WithValue(file.bytes, section, key, value));
}

bool ProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace qv
