// INI ("profile") file access. The file is read and rewritten whole on every
// call; a write goes to a temporary file beside the target that then replaces
// it by rename, so the file on disk is always either the old or the new one.
// In a folder that takes no new file, a writable file is rewritten in place.
#include "common/profile_file.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"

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

std::optional<int> ProfileFile::ReadNumber(std::string_view section, std::string_view key) const {
  // A missing key reads as empty text here, which is not a number either.
  return ParseInteger(ReadString(section, key, {}));
}

int ProfileFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  return ReadNumber(section, key).value_or(fallback);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  if (!IsWritableName(section, ']') || !IsWritableName(key, '=') || HasLineBreak(value)) {
    return false;
  }
  const fs::path target = WriteTarget(path_);
  const FileBytes file = ReadWholeFile(target);
  if (!file.readable && !file.missing) return false;
  // A program ended while it replaced the file may have left its temporary.
  if (!swept_) {
    RemoveStaleTemporaries(target);
    swept_ = true;
  }
  return ReplaceFileContents(target, WithValue(file.bytes, section, key, value));
}

bool ProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace qv
