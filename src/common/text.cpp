#include "common/text.h"

namespace qv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Length in bytes of the character that starts at `pos` (1 or 2).
std::size_t CharLength(std::string_view text, std::size_t pos) {
  if (IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() &&
      IsTrailByte(static_cast<unsigned char>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

// An invalid byte that starts the character at `pos` (see HasInvalidCp932).
bool InvalidAt(std::string_view text, std::size_t pos, std::size_t charLength) {
  if (charLength != 1) return false;
  const auto byte = static_cast<unsigned char>(text[pos]);
  return IsLeadByte(byte) || byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Does `pattern` occur in `text` at the character boundary `pos`? With
// `ignoreCase`, one-byte characters of the text are folded; bytes inside a
// two-byte character are compared exactly.
bool MatchesAt(std::string_view text, std::size_t pos, std::string_view pattern, bool ignoreCase) {
  if (text.size() - pos < pattern.size()) return false;
  if (!ignoreCase) return text.compare(pos, pattern.size(), pattern) == 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    std::size_t len = CharLength(text, pos + i);
    if (len == 2) {
      if (i + 1 >= pattern.size() || text[pos + i] != pattern[i] ||
          text[pos + i + 1] != pattern[i + 1]) {
        return false;
      }
    } else if (FoldAscii(text[pos + i]) != FoldAscii(pattern[i])) {
      return false;
    }
    i += len;
  }
  return true;
}

std::size_t Find(std::string_view text, std::string_view pattern, std::size_t from,
                 bool ignoreCase) {
  if (pattern.empty()) return npos;
  for (std::size_t pos = from; pos < text.size() && text.size() - pos >= pattern.size();
       pos += CharLength(text, pos)) {
    if (MatchesAt(text, pos, pattern, ignoreCase)) return pos;
  }
  return npos;
}

// The twelve narrowed characters, keyed by their trail byte under lead 0x81 or 0x82.
char NarrowedForm(unsigned char lead, unsigned char trail) {
  if (lead == 0x81) {
    if (trail == 0x40) return ' ';  // full-width space
    if (trail == 0x7C) return '-';  // full-width minus sign
  } else if (lead == 0x82 && trail >= 0x4F && trail <= 0x58) {
    return static_cast<char>('0' + (trail - 0x4F));  // full-width digits
  }
  return '\0';
}

}  // namespace

bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t FindText(std::string_view text, std::string_view pattern, std::size_t from) {
  return Find(text, pattern, from, false);
}

std::size_t FindTextNoCase(std::string_view text, std::string_view pattern, std::size_t from) {
  return Find(text, pattern, from, true);
}

bool ContainsText(std::string_view text, std::string_view pattern) {
  return FindText(text, pattern) != npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && MatchesAt(a, 0, b, true);
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern,
                             std::string_view replacement) {
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = FindTextNoCase(text, pattern); hit != npos;
       hit = FindTextNoCase(text, pattern, pos)) {
    result.append(text.substr(pos, hit - pos));
    result.append(replacement);
    pos = hit + pattern.size();
  }
  result.append(text.substr(pos));
  return result;
}

std::string_view CharSlice(std::string_view text, std::size_t first, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t index = 1; index < first && pos < text.size(); ++index) {
    pos += CharLength(text, pos);
  }
  std::size_t end = pos;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    end += CharLength(text, end);
  }
  return text.substr(pos, end - pos);
}

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string StripTags(std::string_view text) {
  // "<" and ">" are never part of a two-byte character, so a byte scan finds
  // the same tags as a character walk. A tag runs from a "<" to the first ">"
  // after it; once no ">" follows, no later "<" can open a tag either.
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('<', pos);
    if (open == npos) break;
    std::size_t close = text.find('>', open + 1);
    if (close == npos) break;
    result.append(text.substr(pos, open - pos));
    pos = close + 1;
  }
  result.append(text.substr(pos));
  return result;
}

void SplitText(std::string_view text, std::string_view delimiter, std::vector<std::string>& list) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t hit = FindText(text, delimiter, pos);
    if (hit == npos) {
      list.emplace_back(text.substr(pos));
      return;
    }
    if (hit > pos) list.emplace_back(text.substr(pos, hit - pos));
    pos = hit + delimiter.size();
  }
}

std::string NarrowDigits(std::string_view text) {
  // One pass does what the twelve replacements do one after another: each
  // replaced character becomes one ASCII byte, which can neither start nor end
  // another of the replaced characters, so no replacement creates or hides a
  // match of a later one.
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = CharLength(text, pos);
    char narrow = len == 2 ? NarrowedForm(static_cast<unsigned char>(text[pos]),
                                          static_cast<unsigned char>(text[pos + 1]))
                           : '\0';
    if (narrow != '\0') {
      result.push_back(narrow);
    } else {
      result.append(text.substr(pos, len));
    }
    pos += len;
  }
  return result;
}

std::string CellText(std::string_view line) {
  return std::string(Trim(StripTags(Trim(line))));
}

bool HasInvalidCp932(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = CharLength(text, pos);
    if (InvalidAt(text, pos, len)) return true;
    pos += len;
  }
  return false;
}

std::string ReplaceInvalidCp932(std::string_view text, std::string_view replacement,
                                std::size_t* replaced) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = CharLength(text, pos);
    if (InvalidAt(text, pos, len)) {
      result.append(replacement);
      if (replaced != nullptr) ++*replaced;
    } else {
      result.append(text.substr(pos, len));
    }
    pos += len;
  }
  return result;
}

}  // namespace qv
